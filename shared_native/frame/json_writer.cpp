#include "frame/json_writer.h"

#include <charconv>
#include <cmath>

namespace catalog::json {

namespace {
bool needs_escaping(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == '"' || c == '\\') return true;
  }
  return false;
}
}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  out.push_back('"');
  if (!needs_escaping(text)) {
    out.append(text);
  } else {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char c : text) {
      switch (c) {
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        default:
          if (c < 0x20) {
            const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(esc, 6);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
    }
  }
  out.push_back('"');
}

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
