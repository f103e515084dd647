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

void append_double(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out.append("null");
    return;
  }
  char buf[40];
  auto res = std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 17);
  out.append(buf, res.ptr);
}

JsonWriter::JsonWriter() { out_.reserve(4096); }

void JsonWriter::comma() {
  if (need_comma_) out_.push_back(',');
  need_comma_ = true;
}

void JsonWriter::begin_object() {
  comma();
  out_.push_back('{');
  containers_.push_back(true);
  saved_commas_.push_back(need_comma_);
  need_comma_ = false;
}

void JsonWriter::end_object() {
  if (containers_.empty() || !containers_.back()) return;
  out_.push_back('}');
  containers_.pop_back();
  need_comma_ = saved_commas_.back();
  saved_commas_.pop_back();
}

void JsonWriter::begin_array() {
  comma();
  out_.push_back('[');
  containers_.push_back(false);
  saved_commas_.push_back(need_comma_);
  need_comma_ = false;
}

void JsonWriter::end_array() {
  if (containers_.empty() || containers_.back()) return;
  out_.push_back(']');
  containers_.pop_back();
  need_comma_ = saved_commas_.back();
  saved_commas_.pop_back();
}

void JsonWriter::key(const char* name) {
  comma();
  append_escaped(out_, name ? name : "");
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::key(std::string_view name) {
  comma();
  append_escaped(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::value_string(std::string_view text) {
  comma();
  append_escaped(out_, text);
}

void JsonWriter::value_int(int64_t number) {
  comma();
  append_int(out_, number);
}

void JsonWriter::value_double(double number) {
  comma();
  append_double(out_, number);
}

void JsonWriter::value_bool(bool flag) {
  comma();
  out_.append(flag ? "true" : "false");
}

void JsonWriter::value_null() {
  comma();
  out_.append("null");
}

void JsonWriter::value_raw(std::string_view json) {
  comma();
  out_.append(json);
}

void JsonWriter::field_string(const char* name, std::string_view text) {
  key(name);
  value_string(text);
}

void JsonWriter::field_int(const char* name, int64_t number) {
  key(name);
  value_int(number);
}

void JsonWriter::field_double(const char* name, double number) {
  key(name);
  value_double(number);
}

void JsonWriter::field_bool(const char* name, bool flag) {
  key(name);
  value_bool(flag);
}

void JsonWriter::field_null(const char* name) {
  key(name);
  value_null();
}

void JsonWriter::write_escaped(std::string_view text) { append_escaped(out_, text); }

}  // namespace catalog::json
