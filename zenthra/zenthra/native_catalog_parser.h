#pragma once
// Whether the core is usable in this process, the database-migration guard
// run before a store is opened, the broken-database recogniser, and the gate
// through which UI log lines reach the core's log.
//
// One attempt per process: after a failed `initialize` the core stays
// unavailable and log lines are no longer forwarded. GUI-thread use.
#include <QString>

#include "zenthra/vyk_log_level.h"

namespace zenthra {

class NativeCatalogParser {
 public:
  static NativeCatalogParser& instance();

  // True when the core is usable; never raises.
  bool initialize();
  bool available() const { return available_; }
  bool attempted() const { return attempted_; }

  // True when the store at `path` may be opened as it is.
  bool migrateDatabaseIfNeeded(const QString& path);
  static bool looksLikeInvalidDbError(const QString& errorText);
  // Forwards one UI log line when the core is available; never raises.
  void logMessage(VykLogLevel level, const QString& context, const QString& message);

 private:
  bool available_ = false;
  bool attempted_ = false;
};

}  // namespace zenthra
