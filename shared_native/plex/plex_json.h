#pragma once
// JSON reading for the Plex calls: one simdjson DOM parser per thread,
// strict member reads and the compact re-serialisation of answer elements.
//
// Lifetime: a parsed document (every element and string view taken from it)
// lives until the next parse on the same thread. Copy what must outlive it
// before parsing again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace catalog::plex {

// Parses `text` (a leading UTF-8 byte-order mark skipped) with the calling
// thread's parser; nullopt when it is not JSON. The parser and its input
// buffer grow to the largest document the thread has seen and are reused.
std::optional<simdjson::dom::element> parse_json(std::string_view text);

// Members read strictly: a member of another type counts as missing.
std::optional<simdjson::dom::element> member(simdjson::dom::element object, const char* name);
std::optional<std::string_view> string_member(simdjson::dom::element object, const char* name);
std::optional<int64_t> int_member(simdjson::dom::element object, const char* name);
std::optional<simdjson::dom::array> array_member(simdjson::dom::element object, const char* name);
// "MediaContainer"."<name>" as an array.
std::optional<simdjson::dom::array> container_array(simdjson::dom::element root, const char* name);

// A page of records: {"totalSize":n,"items":[...]} with the records of
// "MediaContainer"."Metadata" compact and n its "totalSize", else its
// "size" (integers only), else 0. A body that is not JSON or has no such
// array comes back unchanged.
std::string items_page_or_body(std::string body);

// Compact serialisation (no white space between tokens).
void append_compact(std::string& out, simdjson::dom::element element);
// "[" + each element compact, separated by "," + "]".
std::string compact_array(simdjson::dom::array array);

}  // namespace catalog::plex
