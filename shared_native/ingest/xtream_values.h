#pragma once
// Value conversions of the Xtream ingests, shared by the whole-text (DOM) and
// the streaming readings. None depends on the process locale. Stateless.

#include <simdjson.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "parsers/json_members.h"

namespace catalog::parsers {

// A string's text; an integer (signed, or unsigned up to INT64_MAX) in
// decimal; anything else, a missing value or a non-object, empty.
std::string json_value_to_string(const simdjson::dom::element& value);
// The same as a view: into the document for strings, else into `storage`.
std::string_view json_value_text(const simdjson::dom::element* value, std::string& storage);

// Leading white space and an optional sign, then digits; 0 without digits or
// outside the int32 range ("3 days" is 3).
int32_t text_to_int32(std::string_view text);
// Leading white space skipped, the longest number prefix; 0.0 when there is
// none or it is outside the double range ("8/10" is 8).
double text_to_double(std::string_view text);
// The same, telling a text without a number (or out of range) apart.
bool parse_double_prefix(std::string_view text, double& value);

// Throws std::runtime_error with the JSON reader's text for `error`, led by
// its code's name ("INCORRECT_TYPE: The JSON element does not have ...").
[[noreturn]] void throw_json_error(simdjson::error_code error);

// DOM readings of one member value (null: missing).
// panel_integer (parsers/json_members.h) with kLeadingDigits, 0 for
// nothing; an unsigned integer above INT64_MAX throws simdjson's range error
// (the ingest then keeps the previous catalogue).
int64_t json_item_int64(const simdjson::dom::element* value);
// Any number; a string through text_to_double; anything else 0.0.
double json_item_double(const simdjson::dom::element* value);
// An integer's low 32 bits; a string through text_to_int32; anything else 0.
int32_t json_item_int32(const simdjson::dom::element* value);

}  // namespace catalog::parsers
