#pragma once
// One JSON text parsed into a simdjson DOM, the way every parser of the core
// reads panel answers: the text is copied into the parser's padded buffer,
// must be valid UTF-8, and a leading UTF-8 byte-order mark is skipped (the
// library does not skip it on its own).
//
// The returned element points into `parser` and stays valid until the parser
// is destroyed or parses again. One thread per parser.

#include <cstddef>
#include <string_view>

#include <simdjson.h>

namespace catalog::parsers {

// Parses `text` (BOM skipped) into `root`; the library's error code.
simdjson::error_code parse_json(simdjson::dom::parser& parser, std::string_view text,
                                simdjson::dom::element& root);

// Parses `text` as parse_json does; true only when it is a JSON object,
// which then lands in `object`.
bool parse_object(simdjson::dom::parser& parser, std::string_view text, simdjson::dom::object& object);

// The text of a NUL-terminated or counted C argument: a negative length
// measures up to the terminating NUL.
std::string_view c_text(const char* data, int32_t len);

// Compact JSON of a parsed value (members in input order, no white space).
std::string minified(const simdjson::dom::element& value);

}  // namespace catalog::parsers
