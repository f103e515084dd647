#pragma once
// Writing a statement's rows as one JSON array: every read of the store that
// answers JSON steps its statement through here, one object per row.

#include <functional>
#include <string>

#include "content/sqlite_statement.h"
#include "frame/json_writer.h"

namespace catalog::content {

// Steps `stmt` to its end (or first error) and writes, per row, an object
// whose members `write_members` adds. An unprepared statement gives "[]".
std::string rows_as_json_array(Statement& stmt,
                               const std::function<void(json::JsonWriter&, const Statement&)>& write_members);

}  // namespace catalog::content
