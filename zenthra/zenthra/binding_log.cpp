/*
 * Sends each message to the table's log entry when a table is set and has that entry, and
 * otherwise writes a formatted line to standard error. The table pointer is atomic, so it may be
 * replaced while other threads are logging.
 */
#include "zenthra/binding_log.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "frame/log_line.h"
#include "frame/vyk_api.h"
#include "zenthra/native_text.h"

namespace zenthra {
namespace {

constexpr const char* kContext = "Zenthra";

std::atomic<const VykApi*> g_table{nullptr};

}  // namespace

void setBindingLogTable(const VykApi* table) { g_table.store(table); }

void bindingLog(VykLogLevel level, const QString& message) {
  try {
    // Loaded once, so the test and the call below use the same table even if another is set
    // meanwhile.
    const VykApi* table = g_table.load();
    if (table && table->catalog_log_message) {
      NativeText context(QString::fromLatin1(kContext)), text(message);
      table->catalog_log_message(static_cast<int32_t>(level), context.get(), text.get());
      return;
    }
    const std::string line =
        catalog::log::masked_log_line(static_cast<int32_t>(level), kContext, message.toStdString());
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // A line that cannot be written is dropped.
  }
}

}  // namespace zenthra
