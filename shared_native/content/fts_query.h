#pragma once
// Turning a user's search text into an FTS5 query, shared with the guide
// search. Pure functions; no locks.

#include <string>
#include <string_view>
#include <vector>

namespace catalog::util {

// Every word becomes a quoted prefix phrase ("word"*), words joined by spaces
// (FTS5's implicit AND). Words end at C-locale white space and at
// ( ) * + - : [ ] ^ { } ~; double quotes are dropped; every other byte (UTF-8
// included) stays in the word. Text of separators only gives "".
std::string build_fts_prefix_query(std::string_view text);

// ASCII letters and digits, lower-cased, form words; every other byte ends one.
std::vector<std::string> split_words_lower(std::string_view text);

}  // namespace catalog::util
