#pragma once
// The binding's one way into the process's log.
//
// Once the core's table is open (setBindingLogTable), a line goes to the
// core's log sink (table slot 1) under the context "Zenthra", which prints,
// folds and masks it as it does every line. Before that, or when the core
// cannot be opened, the line is printed on standard error in the sink's line
// format, "[LEVEL][Zenthra] message", its credentials masked and its message
// cut at the sink's 2048 bytes. Never throws; any thread.
#include <QString>

#include "zenthra/vyk_log_level.h"

struct VykApi;

namespace zenthra {

void bindingLog(VykLogLevel level, const QString& message);
// The table lines go to from now on; null: standard error again.
void setBindingLogTable(const VykApi* table);

}  // namespace zenthra
