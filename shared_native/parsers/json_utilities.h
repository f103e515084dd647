#pragma once
// Checking, compacting and querying JSON texts, and whole-word matching of a
// search query against a title. A leading UTF-8 byte-order mark is skipped
// before parsing. Stateless; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace catalog::parsers {

// True when `json` parses and its top-level value is an object or an array.
bool is_json_container(std::string_view json);

// The compact form of `json`; nothing when it does not parse.
std::optional<std::string> minify_json_text(std::string_view json);

// The value at `path` ("a.b", "items[2]", "[0]"): a string's content or the
// compact JSON of any other value; an empty text when the text does not parse
// or the path leads nowhere. An index without digits throws
// std::invalid_argument("invalid stoull argument"), one beyond 64 bits
// std::out_of_range("stoull argument out of range").
std::string json_value_at_path(std::string_view json, std::string_view path);

// True when every ASCII word of `query` occurs, lower-cased, somewhere in the
// lower-cased `text` (also inside a longer word); false for a query without words.
bool matches_all_words(std::string_view text, std::string_view query);

}  // namespace catalog::parsers
