/*
 * Turns one download record into compact JSON text and back. Writing goes through a small writer
 * that escapes text values and joins the pairs. Reading parses with simdjson and looks each key up
 * in tables that pair a key with a member pointer, leaving only speed, status and the HLS flag to
 * code of their own. Status travels as a lowercase name and speed as a short number text, both
 * through helpers that other code can call too.
 */
#include "downloads/download_item.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "parsers/json_document.h"

namespace catalog::downloads {
namespace {

// Indexed by the numeric value of DownloadStatus, so the order must match the enum: "paused" sits
// at 2 because paused is 2.
constexpr const char* kStatusNames[] = {"queued", "downloading", "paused", "completed", "failed", "canceled"};

class ItemJsonWriter {
 public:
  void text(const char* key, std::string_view value) { raw(key, "\"" + json_escape(value) + "\""); }
  void number(const char* key, int64_t value) { raw(key, std::to_string(value)); }
  // The value is copied as it stands, so it must already be valid JSON: a number, true, or a
  // quoted and escaped text.
  void raw(const char* key, const std::string& value) {
    // An empty buffer marks the first pair, which also opens the object. An id "x" and then a
    // db_id of 5 give {"id":"x","db_id":5 until finish adds the closing brace.
    out_ += out_.empty() ? "{\"" : ",\"";
    out_ += key;
    out_ += "\":";
    out_ += value;
  }
  std::string finish() { return out_ + "}"; }

 private:
  std::string out_;
};

[[noreturn]] void wrong_type(std::string_view key) {
  throw std::invalid_argument("Download item field '" + std::string(key) + "' has the wrong type");
}

// Takes whole numbers directly and falls back to doubles, whose fraction is cut off: 5.9 gives 5.
// A text, a bool or a number out of range ends in wrong_type.
int64_t read_integer(simdjson::dom::element value, std::string_view key) {
  int64_t integer;
  if (value.get_int64().get(integer) == simdjson::SUCCESS) return integer;
  double number;
  // The bound lies just under the int64_t maximum of about 9.223e18, because casting a double
  // beyond that range is undefined.
  if (value.get_double().get(number) == simdjson::SUCCESS && std::isfinite(number) && std::fabs(number) < 9.2e18) {
    return int64_t(number);
  }
  wrong_type(key);
}

}  // namespace

const char* status_name(DownloadStatus status) {
  // A negative status becomes a huge index here, so the single comparison below rejects values off
  // either end.
  auto index = static_cast<size_t>(status);
  return index < std::size(kStatusNames) ? kStatusNames[index] : "queued";
}

DownloadStatus parse_status(std::string_view name) {
  // Index 0 can be skipped, since "queued" and an unmatched text share the fallback below.
  for (size_t i = 1; i < std::size(kStatusNames); ++i) {
    if (name == kStatusNames[i]) return static_cast<DownloadStatus>(i);
  }
  return DownloadStatus::queued;
}

std::string json_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // Where char is signed, UTF-8 bytes from 0x80 up are negative. Without the cast they would
        // compare below 0x20 and be escaped byte by byte.
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out;
}

std::string format_speed(double speed_bps) {
  char buffer[64];
  // to_chars writes no terminator, so the string must be built from the end pointer it returns.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, speed_bps, std::chars_format::general, 6);
  return std::string(buffer, result.ptr);
}

std::string DownloadItem::to_json() const {
  ItemJsonWriter w;
  w.text("id", id);
  w.text("provider_name", provider_name);
  w.text("title", title);
  w.text("url", url);
  w.text("local_path", local_path);
  w.text("stream_type", stream_type);
  w.text("stream_id", stream_id);
  w.number("db_id", db_id);
  w.number("added_at_ms", added_at_ms);
  w.text("series_id", series_id);
  w.number("series_db_id", series_db_id);
  w.text("series_name", series_name);
  w.text("series_year", series_year);
  w.number("series_season_number", series_season_number);
  w.number("series_episode_number", series_episode_number);
  w.text("stream_icon", stream_icon);
  w.text("category_id", category_id);
  w.text("container_extension", container_extension);
  w.text("headers_json", headers_json);
  w.number("bytes_total", bytes_total);
  w.number("bytes_downloaded", bytes_downloaded);
  // Written without quotes, so that it reads back as a number.
  w.raw("speed_bps", format_speed(speed_bps));
  w.raw("status", std::string("\"") + status_name(status) + "\"");
  w.text("error", error);
  w.number("completed_at_ms", completed_at_ms);
  w.raw("is_hls", is_hls ? "true" : "false");
  w.number("hls_segments_total", hls_segments_total);
  w.number("hls_segments_downloaded", hls_segments_downloaded);
  return w.finish();
}

DownloadItem DownloadItem::from_json(std::string_view text) {
  // The parser owns the parsed document. The object and the string views below point into it, so
  // it has to outlive the loop, and texts are copied into the item.
  simdjson::dom::parser parser;
  simdjson::dom::object object;
  if (!parsers::parse_object(parser, text, object)) {
    throw std::invalid_argument("Download item is not a JSON object");
  }
  DownloadItem item;
  struct TextField { const char* key; std::string DownloadItem::*field; };
  static const TextField kTexts[] = {
      {"id", &DownloadItem::id}, {"provider_name", &DownloadItem::provider_name}, {"title", &DownloadItem::title},
      {"url", &DownloadItem::url}, {"local_path", &DownloadItem::local_path},
      {"stream_type", &DownloadItem::stream_type}, {"stream_id", &DownloadItem::stream_id},
      {"series_id", &DownloadItem::series_id}, {"series_name", &DownloadItem::series_name},
      {"series_year", &DownloadItem::series_year}, {"stream_icon", &DownloadItem::stream_icon},
      {"category_id", &DownloadItem::category_id}, {"container_extension", &DownloadItem::container_extension},
      {"headers_json", &DownloadItem::headers_json}, {"error", &DownloadItem::error}};
  struct Int64Field { const char* key; int64_t DownloadItem::*field; };
  static const Int64Field kInt64s[] = {
      {"db_id", &DownloadItem::db_id}, {"added_at_ms", &DownloadItem::added_at_ms},
      {"series_db_id", &DownloadItem::series_db_id}, {"bytes_total", &DownloadItem::bytes_total},
      {"bytes_downloaded", &DownloadItem::bytes_downloaded}, {"completed_at_ms", &DownloadItem::completed_at_ms}};
  struct Int32Field { const char* key; int32_t DownloadItem::*field; };
  static const Int32Field kInt32s[] = {
      {"series_season_number", &DownloadItem::series_season_number},
      {"series_episode_number", &DownloadItem::series_episode_number},
      {"hls_segments_total", &DownloadItem::hls_segments_total},
      {"hls_segments_downloaded", &DownloadItem::hls_segments_downloaded}};

  for (auto [key, value] : object) {
    // A null leaves the default in place, so a null db_id stays -1.
    if (value.is_null()) continue;
    bool known = false;
    for (const auto& f : kTexts) {
      if (key != f.key) continue;
      std::string_view s;
      if (value.get_string().get(s) != simdjson::SUCCESS) wrong_type(key);
      item.*f.field = std::string(s);
      known = true;
    }
    for (const auto& f : kInt64s) {
      // The comma operator puts both assignments under the one if.
      if (key == f.key) item.*f.field = read_integer(value, key), known = true;
    }
    for (const auto& f : kInt32s) {
      if (key == f.key) item.*f.field = int32_t(read_integer(value, key)), known = true;
    }
    // Each pair is handled on its own, so a key that occurs twice ends with its last value.
    if (known) continue;
    if (key == "speed_bps") {
      double speed;
      // get_double also accepts integers, which matters because format_speed writes a zero speed
      // as plain 0.
      if (value.get_double().get(speed) != simdjson::SUCCESS) wrong_type(key);
      item.speed_bps = speed;
    } else if (key == "status") {
      std::string_view s;
      if (value.get_string().get(s) != simdjson::SUCCESS) wrong_type(key);
      item.status = parse_status(s);
    } else if (key == "is_hls") {
      bool flag;
      if (value.get_bool().get(flag) != simdjson::SUCCESS) wrong_type(key);
      item.is_hls = flag;
    }
  }
  return item;
}

}  // namespace catalog::downloads
