#pragma once
// Statement trace of the hidden-flag setters, component "SQL". The debug-level
// functions build no text unless the internal logger is at debug level.

#include <cstdint>
#include <string>

namespace catalog::content {

void trace_hidden_update(const std::string& table, const std::string& row_description, bool hidden);
void trace_bind_int(const char* name, int value);
void trace_bind_int64(const char* name, int64_t value);
void trace_bind_text(const char* name, const std::string& value);
void trace_sql_rows(const std::string& label, int64_t rows);
void trace_sql_failure(const std::string& label, const std::string& message);

}  // namespace catalog::content
