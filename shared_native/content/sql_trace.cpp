/*
 * Formats trace lines for SQL work and hands them to the logger. The debug functions test the
 * level before they join any text, while failures are logged at error level without that test.
 */
#include "content/sql_trace.h"

#include "frame/logger.h"

namespace catalog::content {

namespace {
constexpr const char* kComponent = "SQL";

// Asked anew on each call, so a changed log level takes effect with the next trace.
bool tracing() { return log::Logger::instance().enabled(log::kDebug); }
void trace(const std::string& line) { log::Logger::instance().write(log::kDebug, line, kComponent); }
}  // namespace

void trace_hidden_update(const std::string& table, const std::string& row_description, bool hidden) {
  if (!tracing()) return;
  trace("UPDATE " + table + " SET hidden=" + (hidden ? "1" : "0") + " WHERE " + row_description +
        " -> rows_affected=0");
}

void trace_bind_int(const char* name, int value) {
  if (tracing()) trace(std::string("BIND int: ") + name + " = " + std::to_string(value));
}

void trace_bind_int64(const char* name, int64_t value) {
  if (tracing()) trace(std::string("BIND int64: ") + name + " = " + std::to_string(value));
}

void trace_bind_text(const char* name, const std::string& value) {
  // The quotes make an empty value visible as ''. Quotes inside the value are not escaped, so the
  // line is for reading, not for running.
  if (tracing()) trace(std::string("BIND text: ") + name + " = '" + value + "'");
}

void trace_sql_rows(const std::string& label, int64_t rows) {
  if (tracing()) trace(label + " -> rows_affected=" + std::to_string(rows));
}

void trace_sql_failure(const std::string& label, const std::string& message) {
  log::error(label + " FAILED: " + message, kComponent);
}

}  // namespace catalog::content
