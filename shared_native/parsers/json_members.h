#pragma once
// Reading members of panel objects with the coercions panels need: numbers
// that arrive as text, flags that are only true for the literal true, and
// defaults for absent members or members of the wrong type. Keys compare
// byte for byte; with a repeated key the first member counts. Every reader
// gives its default when `object` is not an object. None of them throws, and
// none depends on the process locale.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "frame/json_writer.h"

namespace catalog::parsers {

// An integer in panel JSON, the one rule of the core's panel readers: a
// signed integer; an unsigned one up to INT64_MAX; a string read by `text`.
// Nothing for a larger unsigned integer, a real number or any other type.
//   kWhole: an optional "-" and decimal digits fitting 64 bits, nothing
//   else ("12.0", " 7", "+7", "1e3", "12a" and overflow give nothing).
//   kLeadingDigits: an optional "-", then the digits up to the first other
//   byte, 64-bit wrap-around, 0 without digits ("12abc" is 12, " 7" is 0,
//   "12.0" is 12, "1e3" is 1); the catalogue ingests read ids this way in
//   both their whole-text and streamed readings.
enum class IntegerText { kWhole, kLeadingDigits };
std::optional<int64_t> panel_integer(const simdjson::dom::element& value, IntegerText text);
// The number part alone: signed, or unsigned up to INT64_MAX.
bool json_integer(const simdjson::dom::element& value, int64_t& out);
// kLeadingDigits on a text.
int64_t parse_int64_prefix(std::string_view text);

// panel_integer with kWhole, 0 for nothing.
int64_t get_json_int64(const simdjson::dom::element& object, const char* name);
// A real number, or an integer converted to double. Everything else: 0.
double get_json_double(const simdjson::dom::element& object, const char* name);
// A string's decoded text; anything else gives `fallback`.
std::string get_json_string(const simdjson::dom::element& object, const char* name,
                            std::string_view fallback = {});
// The same as a view into the parsed document.
std::string_view get_json_string_view(const simdjson::dom::element& object, const char* name,
                                      std::string_view fallback = {});


// The same rules applied to a member value already looked up (null: absent).
int64_t json_int64_value(const simdjson::dom::element* value);
double json_double_value(const simdjson::dom::element* value);
std::string_view json_string_value(const simdjson::dom::element* value, std::string_view fallback = {});
// The member itself, or null when absent; `storage` holds it.
const simdjson::dom::element* find_member(const simdjson::dom::element& object, const char* name,
                                          simdjson::dom::element& storage);

// "name":"text" for a non-empty string, else "name":null.
template <typename Writer>
void write_text_or_null_value(Writer& out, const char* output_name, const simdjson::dom::element* value) {
  const std::string_view text = json_string_value(value);
  if (!text.empty()) {
    out.field_string(output_name, text);
  } else {
    out.field_null(output_name);
  }
}
// "name":true only for the literal true.
template <typename Writer>
void write_flag_value(Writer& out, const char* output_name, const simdjson::dom::element* value) {
  bool flag = false;
  out.field_bool(output_name, value && value->get_bool().get(flag) == simdjson::SUCCESS && flag);
}
template <typename Writer>
void write_text_or_null(Writer& out, const char* output_name, const simdjson::dom::element& object,
                        const char* input_name) {
  simdjson::dom::element storage;
  write_text_or_null_value(out, output_name, find_member(object, input_name, storage));
}
template <typename Writer>
void write_flag(Writer& out, const char* output_name, const simdjson::dom::element& object, const char* input_name) {
  simdjson::dom::element storage;
  write_flag_value(out, output_name, find_member(object, input_name, storage));
}

// Looks up many members of one object in a single pass over its fields,
// instead of one scan per member. `names` must outlive the table; with a
// repeated key the first member counts.
template <size_t N>
class MemberTable {
 public:
  explicit constexpr MemberTable(const std::array<std::string_view, N>& names) : names_(names) {}

  // values[i] is the member named names[i], or null when absent (or when
  // `object` is not an object).
  void collect(const simdjson::dom::element& object, std::array<simdjson::dom::element, N>& storage,
               std::array<const simdjson::dom::element*, N>& values) const {
    values.fill(nullptr);
    simdjson::dom::object fields;
    if (object.get_object().get(fields) != simdjson::SUCCESS) return;
    for (auto field : fields) {
      const std::string_view key = field.key;
      for (size_t i = 0; i < N; ++i) {
        if (values[i] || names_[i].size() != key.size() || names_[i] != key) continue;
        storage[i] = field.value;
        values[i] = &storage[i];
        break;
      }
    }
  }

 private:
  const std::array<std::string_view, N>& names_;
};

// A whole text that is an optional "-" and 1+ digits fitting int64.
bool parse_strict_int64(std::string_view text, int64_t& value);

}  // namespace catalog::parsers
