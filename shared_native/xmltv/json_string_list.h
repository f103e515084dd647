#pragma once
// Lists of ids that callers hand over as a JSON array: the string elements in
// order, other elements skipped. Nothing (an empty list, `valid` false) for a
// null text, text that does not parse or a root that is not an array. A
// leading UTF-8 byte-order mark is skipped. Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace catalog::xmltv {

struct StringList {
  bool valid = false;  // the text was a JSON array
  std::vector<std::string> items;
};

StringList read_json_string_array(const char* json);
StringList read_json_string_array(std::string_view json);

}  // namespace catalog::xmltv
