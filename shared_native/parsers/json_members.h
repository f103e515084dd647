#pragma once
// Reading members of panel objects with the coercions panels need: numbers
// that arrive as text, flags that are only true for the literal true, and
// defaults for absent members or members of the wrong type. Keys compare
// byte for byte; with a repeated key the first member counts. Every reader
// gives its default when `object` is not an object. None of them throws, and
// none depends on the process locale.

#include <cstdint>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "frame/json_writer.h"

namespace catalog::parsers {

// A signed integer; an unsigned one up to INT64_MAX; a string that is an
// optional "-" and decimal digits fitting 64 bits. Everything else: 0.
int64_t get_json_int64(const simdjson::dom::element& object, const char* name);
// A real number, or an integer converted to double. Everything else: 0.
double get_json_double(const simdjson::dom::element& object, const char* name);
// A string's decoded text; anything else gives `fallback`.
std::string get_json_string(const simdjson::dom::element& object, const char* name,
                            std::string_view fallback = {});
// The same as a view into the parsed document.
std::string_view get_json_string_view(const simdjson::dom::element& object, const char* name,
                                      std::string_view fallback = {});

// "name":"text" for a non-empty string member, else "name":null.
void write_text_or_null(json::JsonWriter& out, const char* output_name,
                        const simdjson::dom::element& object, const char* input_name);
// "name":true only for the literal true.
void write_flag(json::JsonWriter& out, const char* output_name, const simdjson::dom::element& object,
                const char* input_name);

// A whole text that is an optional "-" and 1+ digits fitting int64.
bool parse_strict_int64(std::string_view text, int64_t& value);

}  // namespace catalog::parsers
