#pragma once
// The response records that route handlers give back to the local server.
//
// HttpResponse is buffered: the server writes the status line, exactly the
// headers in `headers` (nothing is added) and the body, then closes the
// connection. HttpStreamResponse is written head first, then piece by piece
// from its data provider until the provider ends or the server stops.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vp {

struct HttpResponse {
  int32_t status = 200;
  std::string reason = "OK";
  std::unordered_map<std::string, std::string> headers;  // names as written, one value each
  std::vector<uint8_t> body;
  // An answer with nothing in it worth a line of the log (a poll that found
  // nothing): not logged when it went out whole.
  bool quiet_when_sent = false;

  static HttpResponse ok(std::vector<uint8_t> body, const std::string& content_type);
  // "Content-Range: bytes start-end/total", or ".../*" when total < 1.
  static HttpResponse partial_content(std::vector<uint8_t> body, int64_t start, int64_t end, int64_t total,
                                      const std::string& content_type);
  static HttpResponse not_found();
  // "Content-Range: bytes */total", or "bytes */*" when total < 1; no body headers.
  static HttpResponse range_not_satisfiable(int64_t total);
  // Plain-text body carrying `message`.
  static HttpResponse internal_error(const std::string& message);
  // 413 for a request body above the server's cap.
  static HttpResponse payload_too_large();
  // 503 when the server has no room for another long-lived connection;
  // "Retry-After" tells a player when a place is likely to be free again.
  static HttpResponse service_unavailable(const std::string& message, int retry_after_seconds = 2);
  // 431 for a request head above the server's cap.
  static HttpResponse header_fields_too_large();

  // The status line and header lines, ending with the empty line.
  std::string head_text() const;
  std::string_view body_view() const {
    return std::string_view(reinterpret_cast<const char*>(body.data()), body.size());
  }
};

// Yields the next piece of a streamed body. The server sets *pending to false
// before each call. A non-empty result is written at once; an empty result
// with *pending set to true means "nothing yet" (the server calls again after
// a short pause); an empty result with *pending left false ends the body.
// Called on one thread only, one call at a time; it owns what it captured.
// It must return promptly: the server's stop waits for the call in progress.
using StreamDataProvider = std::function<std::vector<uint8_t>(bool* pending)>;

struct HttpStreamResponse {
  int32_t status = 200;
  std::string reason = "OK";
  std::map<std::string, std::string> headers;  // written in ascending name order
  StreamDataProvider data_provider;
  // Body bytes ready when the answer is made: the thread that made it sends
  // them with the head at once, before the rest of the stream is handed to
  // a thread of its own; the provider then goes on after them.
  std::vector<uint8_t> first_bytes;

  // Status line and sorted headers; "Transfer-Encoding: identity" is added
  // when there is no "Content-Length", since the body ends with the connection.
  std::string head_text() const;
};

}  // namespace vp
