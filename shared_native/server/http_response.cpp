/*
 * Builds the buffered answers of the local server and writes the head text of buffered and
 * streamed ones. Factories that carry a body go through `with_body`, which keeps Content-Length in
 * step with the bytes; the others set their few headers themselves. The head is produced from the
 * fields at the time of the call, so code that changes the body of a finished record must also
 * update its Content-Length.
 */
#include "server/http_response.h"

namespace vp {

namespace {

std::string status_line(int32_t status, const std::string& reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

// Zero and negative totals mean that the size is unknown, which Content-Range writes as "*".
std::string total_text(int64_t total) { return total < 1 ? std::string("*") : std::to_string(total); }

HttpResponse with_body(int32_t status, std::string reason, std::vector<uint8_t> body, const std::string& type) {
  HttpResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.headers["Content-Type"] = type;
  // Must be read before the body is moved into the record below, since a moved-from vector no
  // longer tells the size.
  r.headers["Content-Length"] = std::to_string(body.size());
  r.headers["Connection"] = "close";
  r.body = std::move(body);
  return r;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace

HttpResponse HttpResponse::ok(std::vector<uint8_t> body, const std::string& content_type) {
  HttpResponse r = with_body(200, "OK", std::move(body), content_type);
  r.headers["Accept-Ranges"] = "bytes";
  return r;
}

HttpResponse HttpResponse::partial_content(std::vector<uint8_t> body, int64_t start, int64_t end, int64_t total,
                                           const std::string& content_type) {
  HttpResponse r = with_body(206, "Partial Content", std::move(body), content_type);
  // `end` is the last byte itself, not one past it: bytes 0 to 99 are 100 bytes. The caller must
  // pass a body that fits the range, as nothing here compares them.
  r.headers["Content-Range"] = "bytes " + std::to_string(start) + "-" + std::to_string(end) + "/" + total_text(total);
  r.headers["Accept-Ranges"] = "bytes";
  return r;
}

HttpResponse HttpResponse::not_found() {
  HttpResponse r;
  r.status = 404;
  r.reason = "Not Found";
  r.headers["Content-Length"] = "0";
  r.headers["Connection"] = "close";
  return r;
}

HttpResponse HttpResponse::range_not_satisfiable(int64_t total) {
  // Built without `with_body`, so it has neither Content-Type nor Content-Length; closing the
  // connection marks its end.
  HttpResponse r;
  r.status = 416;
  r.reason = "Range Not Satisfiable";
  r.headers["Content-Range"] = "bytes */" + total_text(total);
  r.headers["Connection"] = "close";
  return r;
}

HttpResponse HttpResponse::internal_error(const std::string& message) {
  return with_body(500, "Internal Server Error", bytes_of(message), "text/plain");
}

HttpResponse HttpResponse::payload_too_large() {
  return with_body(413, "Payload Too Large", bytes_of("Request body too large"), "text/plain");
}

HttpResponse HttpResponse::service_unavailable(const std::string& message, int retry_after_seconds) {
  HttpResponse r = with_body(503, "Service Unavailable", bytes_of(message), "text/plain");
  r.headers["Retry-After"] = std::to_string(retry_after_seconds);
  return r;
}

HttpResponse HttpResponse::header_fields_too_large() {
  return with_body(431, "Request Header Fields Too Large", bytes_of("Request header too large"), "text/plain");
}

std::string HttpResponse::head_text() const {
  std::string head = status_line(status, reason);
  // Lines come out in the map's own order, which is unspecified, so nothing may depend on it.
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  return head + "\r\n";
}

std::string HttpStreamResponse::head_text() const {
  std::string head = status_line(status, reason);
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  // The lookup is case-sensitive: a handler that knows the length must store it under exactly this
  // spelling, or the extra line is added.
  if (!headers.count("Content-Length")) head += "Transfer-Encoding: identity\r\n";
  return head + "\r\n";
}

}  // namespace vp
