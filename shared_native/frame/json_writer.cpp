#include "frame/json_writer.h"

#include "frame/json_escape.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace catalog::json {

size_t escape_of(unsigned char c, char out[6]) {
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  switch (c) {
    case '\b': out[1] = 'b'; return 2;
    case '\t': out[1] = 't'; return 2;
    case '\n': out[1] = 'n'; return 2;
    case '\f': out[1] = 'f'; return 2;
    case '\r': out[1] = 'r'; return 2;
    case '"': out[1] = '"'; return 2;
    case '\\': out[1] = '\\'; return 2;
    default:
      out[1] = 'u';
      out[2] = '0';
      out[3] = '0';
      out[4] = kHex[c >> 4];
      out[5] = kHex[c & 0xF];
      return 6;
  }
}

void append_escaped(std::string& out, std::string_view text) { append_json_string(out, text); }

void append_int(std::string& out, int64_t number) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, number);
  out.append(buf, res.ptr);
}

namespace {
// 17 significant digits in the shortest general form; "null" when not finite.
size_t format_double(double number, char (&buf)[40]) {
  if (!std::isfinite(number)) {
    std::memcpy(buf, "null", 4);
    return 4;
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 17);
  return static_cast<size_t>(res.ptr - buf);
}
}  // namespace

void append_double(std::string& out, double number) {
  char buf[40];
  out.append(buf, format_double(number, buf));
}

template <typename Out>
BasicJsonWriter<Out>::BasicJsonWriter() { out_.reserve(4096); }

template <typename Out>
void BasicJsonWriter<Out>::comma() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

template <typename Out>
void BasicJsonWriter<Out>::begin_object() {
  comma();
  out_.push_back('{');
  containers_.push_back(true);
  saved_commas_.push_back(need_comma_);
  need_comma_ = false;
}

template <typename Out>
void BasicJsonWriter<Out>::end_object() {
  if (containers_.empty() || !containers_.back()) return;
  out_.push_back('}');
  containers_.pop_back();
  need_comma_ = saved_commas_.back();
  saved_commas_.pop_back();
}

template <typename Out>
void BasicJsonWriter<Out>::begin_array() {
  comma();
  out_.push_back('[');
  containers_.push_back(false);
  saved_commas_.push_back(need_comma_);
  need_comma_ = false;
}

template <typename Out>
void BasicJsonWriter<Out>::end_array() {
  if (containers_.empty() || containers_.back()) return;
  out_.push_back(']');
  containers_.pop_back();
  need_comma_ = saved_commas_.back();
  saved_commas_.pop_back();
}

template <typename Out>
void BasicJsonWriter<Out>::key(const char* name) {
  comma();
  append_json_string(out_, name ? std::string_view(name) : std::string_view());
  out_.push_back(':');
  need_comma_ = false;
}

template <typename Out>
void BasicJsonWriter<Out>::key(std::string_view name) {
  comma();
  append_json_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

template <typename Out>
void BasicJsonWriter<Out>::value_string(std::string_view text) {
  comma();
  append_json_string(out_, text);
}

template <typename Out>
void BasicJsonWriter<Out>::value_int(int64_t number) {
  comma();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  out_.append(digits, static_cast<size_t>(end - digits));
}

template <typename Out>
void BasicJsonWriter<Out>::value_double(double number) {
  comma();
  char buf[40];
  out_.append(buf, format_double(number, buf));
}

template <typename Out>
void BasicJsonWriter<Out>::value_bool(bool flag) {
  comma();
  out_.append(flag ? std::string_view("true") : std::string_view("false"));
}

template <typename Out>
void BasicJsonWriter<Out>::value_null() {
  comma();
  out_.append(std::string_view("null"));
}

template <typename Out>
void BasicJsonWriter<Out>::value_raw(std::string_view json) {
  comma();
  out_.append(json);
}

template <typename Out>
void BasicJsonWriter<Out>::field_string(const char* name, std::string_view text) {
  key(name);
  value_string(text);
}

template <typename Out>
void BasicJsonWriter<Out>::field_int(const char* name, int64_t number) {
  key(name);
  value_int(number);
}

template <typename Out>
void BasicJsonWriter<Out>::field_double(const char* name, double number) {
  key(name);
  value_double(number);
}

template <typename Out>
void BasicJsonWriter<Out>::field_bool(const char* name, bool flag) {
  key(name);
  value_bool(flag);
}

template <typename Out>
void BasicJsonWriter<Out>::field_null(const char* name) {
  key(name);
  value_null();
}

template <typename Out>
void BasicJsonWriter<Out>::write_escaped(std::string_view text) { append_json_string(out_, text); }

template class BasicJsonWriter<std::string>;
template class BasicJsonWriter<util::HeapText>;

}  // namespace catalog::json
