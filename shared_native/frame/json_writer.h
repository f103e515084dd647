#pragma once
// Streaming writer of compact JSON into one growing text.
//
// The writer tracks nesting and commas; it does not validate that keys stand
// only in objects or that every container is closed, so callers build
// well-formed documents. A mismatched end_object/end_array is ignored. Bytes
// of 128 and above are copied unchanged (valid UTF-8 in, valid UTF-8 out).
// Numbers never depend on the process locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/heap_text.h"

namespace catalog::json {

// `Out` is std::string (JsonWriter) or util::HeapText (HeapJsonWriter, whose
// text is handed out through the function table without a copy).
template <typename Out>
class BasicJsonWriter {
 public:
  BasicJsonWriter();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();

  // Writes `"name":`; the value that follows gets no comma.
  void key(const char* name);
  void key(std::string_view name);
  void value_string(std::string_view text);
  void value_int(int64_t number);
  void value_double(double number);
  void value_bool(bool flag);
  void value_null();
  // Appends an already serialised JSON value as the next value.
  void value_raw(std::string_view json);

  void field_string(const char* name, std::string_view text);
  void field_int(const char* name, int64_t number);
  void field_double(const char* name, double number);
  void field_bool(const char* name, bool flag);
  void field_null(const char* name);

  // Raises the output text's capacity to at least `bytes`.
  void reserve(size_t bytes) { out_.reserve(bytes); }

  // A copy of the text built so far; take() moves it out.
  std::string str() const { return std::string(out_.data(), out_.size()); }
  Out take() { return std::move(out_); }
  const Out& view() const { return out_; }

  // Appends `text` as a JSON string, quotes included.
  void write_escaped(std::string_view text);

 private:
  void comma();

  Out out_;
  bool need_comma_ = false;
  std::vector<bool> containers_;    // true: object, false: array
  std::vector<bool> saved_commas_;  // need_comma_ to restore on close
};

using JsonWriter = BasicJsonWriter<std::string>;
using HeapJsonWriter = BasicJsonWriter<util::HeapText>;

// Appends `text` to `out` as a JSON string with the writer's escaping.
void append_escaped(std::string& out, std::string_view text);
// Appends a double as 17 significant digits in the shortest general form
// ("0.5", "0.10000000000000001", "1e+21"); non-finite numbers become null.
void append_double(std::string& out, double number);
void append_int(std::string& out, int64_t number);

}  // namespace catalog::json
