/*
 * Serves HTTP/1.1 from a caller's handler, records what was asked and how much was sent, and can
 * delay, trickle or truncate replies. The accept thread starts one worker per connection; a worker
 * collects bytes until a request is complete, passes it to the handler and writes the answer, then
 * goes on with the same connection if both sides allow it. Requests and sent bodies share one
 * mutex and one condition variable, on which the wait functions sleep. The free functions build
 * common responses for handlers, among them files with byte ranges.
 */
#include "support/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

}  // namespace

std::string gzip_text(const std::string& text) {
  z_stream zs{};
  // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of its own wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // deflateBound gives the worst-case size, so the single Z_FINISH call below has room to finish.
  // The string is then cut to the bytes really written.
  std::string out(deflateBound(&zs, text.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

namespace {

bool send_all(int fd, const char* data, size_t size, size_t* sent = nullptr) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
    // Counts each partial send, so the total is right even when a later send fails. It means bytes
    // the socket accepted, not bytes the client has read.
    if (sent) *sent += static_cast<size_t>(n);
  }
  return true;
}

// Sleeps in short steps so that stopping the server is never held up.
void sleep_ms(int ms, const std::atomic<bool>& stopping) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
}

// Parses the head (request line and fields) of one request.
RecordedRequest parse_head(const std::string& head) {
  RecordedRequest req;
  size_t line_end = head.find("\r\n");
  const std::string request_line = head.substr(0, line_end);
  const size_t sp1 = request_line.find(' ');
  const size_t sp2 = request_line.find(' ', sp1 + 1);
  req.method = request_line.substr(0, sp1);
  req.target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  // `line_end` stands at the break before the next field. The head comes without its final blank
  // line, so the last field has no break after it and runs to the end of the string.
  while (line_end != std::string::npos && line_end < head.size()) {
    const size_t next = head.find("\r\n", line_end + 2);
    const std::string line =
        head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      std::string value = line.substr(colon + 1);
      // For a value that is empty or all spaces the search gives npos, and the erase leaves an
      // empty string.
      value.erase(0, value.find_first_not_of(' '));
      // header_lines keeps order, spelling and duplicates as sent. `headers` is keyed by
      // lower-case name, so lookups must use lower case, and the last of several equal names wins.
      req.header_lines.emplace_back(name, value);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      req.headers[name] = value;
    }
    line_end = next;
  }
  return req;
}

// An absent field and an empty one look the same to the caller.
std::string header_or_empty(const RecordedRequest& request, const std::string& name) {
  auto it = request.headers.find(name);
  return it == request.headers.end() ? std::string() : it->second;
}

}  // namespace

CannedResponse reply(int status, std::string body, std::string content_type) {
  CannedResponse resp;
  resp.status = status;
  resp.body = std::move(body);
  resp.content_type = std::move(content_type);
  return resp;
}

CannedResponse redirect_to(int status, const std::string& location) {
  CannedResponse resp;
  resp.status = status;
  resp.headers.emplace_back("Location", location);
  return resp;
}

bool matches_validators(const RecordedRequest& request, const std::string& etag, const std::string& last_modified) {
  // Validators are compared as exact strings, and one match is enough. The empty tests matter:
  // without them an empty validator would equal a missing field and count as a match.
  return (!etag.empty() && header_or_empty(request, "if-none-match") == etag) ||
         (!last_modified.empty() && header_or_empty(request, "if-modified-since") == last_modified);
}

CannedResponse serve_file(const RecordedRequest& request, const std::string& path) {
  CannedResponse resp;
  resp.content_type = "application/octet-stream";
  resp.headers.emplace_back("Accept-Ranges", "bytes");
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    resp.status = 404;
    return resp;
  }
  std::ostringstream content;
  content << in.rdbuf();
  const std::string whole = content.str();
  const std::string range = header_or_empty(request, "range");
  // Anything but a single byte range gets the whole file, with the status left at its default; so
  // does a range without a dash or with numbers that do not parse.
  if (range.rfind("bytes=", 0) != 0 || range.find(',') != std::string::npos) {
    resp.body = whole;
    return resp;
  }
  const std::string spec = range.substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos) {
    resp.body = whole;
    return resp;
  }
  const uint64_t size = whole.size();
  uint64_t first = 0;
  uint64_t last = size == 0 ? 0 : size - 1;
  try {
    if (dash == 0) {
      const uint64_t suffix = std::stoull(spec.substr(1));
      // A suffix range counts from the end: "bytes=-200" of 1000 bytes starts at 800. A suffix
      // longer than the file means all of it.
      first = suffix >= size ? 0 : size - suffix;
    } else {
      first = std::stoull(spec.substr(0, dash));
      // An open end such as "900-" keeps the last byte, and an end past the file is pulled back to
      // it: "0-1999" of 1000 bytes becomes 0-999.
      if (dash + 1 < spec.size()) last = std::min<uint64_t>(last, std::stoull(spec.substr(dash + 1)));
    }
  } catch (const std::exception&) {
    resp.body = whole;
    return resp;
  }
  // Also catches an empty file, for which no range can be met, and "bytes=-0", where `first` comes
  // out equal to `size`.
  if (size == 0 || first >= size || first > last) {
    resp.status = 416;
    resp.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return resp;
  }
  resp.status = 206;
  // Both ends are inclusive, hence the + 1: 800-999 is 200 bytes.
  resp.body = whole.substr(first, last - first + 1);
  resp.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                 std::to_string(size));
  return resp;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : LoopbackHttpServer(std::move(handler), Options{}) {}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Options options)
    : handler_(std::move(handler)), options_(options) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::inet_pton(AF_INET, options_.bind_address.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 128) != 0)
    throw std::runtime_error("bind/listen failed");
  // With port 0 the system picks the port, so the real one is read back. This has to happen before
  // the thread starts, as a handler may already want url().
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // The flag goes first, so that the accept loop, woken by the shutdown, finds it set. The
  // listening socket is closed only after the join, when nothing polls it any more.
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(workers_mutex_);
    // The accept thread has ended, so this takes the complete list. Workers notice the flag within
    // a 100 ms poll or a 20 ms sleep step.
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://" + options_.bind_address + ":" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return requests_;
}

std::vector<RecordedRequest> LoopbackHttpServer::wait_for_requests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // On a time-out the requests so far are returned, so the caller has to check the size.
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
  return requests_;
}

void LoopbackHttpServer::serve() {
  while (!stopping_) {
    pollfd pfd{listen_fd_, POLLIN, 0};
    // The time-out lets the loop look at `stopping_` even when nobody connects.
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Requests that arrive over one connection carry the same number, so a test can tell reuse
    // from a new connection.
    const uint64_t connection = ++connections_;
    std::lock_guard<std::mutex> guard(workers_mutex_);
    workers_.emplace_back([this, fd, connection] {
      serve_connection(fd, connection);
      ::close(fd);
    });
  }
}

void LoopbackHttpServer::serve_connection(int fd, uint64_t connection) {
  std::string data;
  char buf[8192];
  // An idle keep-alive connection ends after this long without a request.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool continued = false;
  for (;;) {
    // Buffered bytes are looked at before any wait, so a request that came together with the
    // previous one is answered without another recv. While a body is incomplete, its head is
    // parsed again on each turn.
    const size_t head_end = data.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      RecordedRequest req = parse_head(data.substr(0, head_end));
      req.connection = connection;
      size_t content_length = 0;
      if (auto it = req.headers.find("content-length"); it != req.headers.end())
        content_length = std::stoul(it->second);
      // Clients hold large bodies back until they are asked for them.
      if (!continued && header_or_empty(req, "expect") == "100-continue") {
        // Stays set until the body is complete, so the interim reply goes out once per request and
        // not on every turn.
        continued = true;
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!send_all(fd, kContinue, sizeof kContinue - 1)) return;
      }
      if (data.size() >= head_end + 4 + content_length) {
        continued = false;
        req.body = data.substr(head_end + 4, content_length);
        // Removes just this request; bytes after it belong to the next one.
        data.erase(0, head_end + 4 + content_length);
        const bool client_keeps_alive = header_or_empty(req, "connection").find("close") == std::string::npos;
        if (!answer(fd, req, client_keeps_alive)) return;
        // Renewed only after an answer, so the 10 s also cover the arrival of a whole request,
        // body included.
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        continue;
      }
    }
    if (std::chrono::steady_clock::now() > deadline || stopping_) return;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    data.append(buf, static_cast<size_t>(n));
  }
}

bool LoopbackHttpServer::answer(int fd, const RecordedRequest& req, bool client_keeps_alive) {
  // Runs without mutex_, so a handler may call requests(). It will not find the current request
  // there, as that is recorded afterwards.
  CannedResponse resp = handler_ ? handler_(req) : CannedResponse{};
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Recorded before anything is sent, so a test that has its response is sure to find the
    // request.
    requests_.push_back(req);
  }
  arrived_.notify_all();
  const bool keep_alive = options_.keep_alive && client_keeps_alive && !resp.close;
  // Length, truncation and trickling below all work on the compressed bytes when gzip is on.
  std::string body = resp.gzip ? gzip_text(resp.body) : resp.body;
  std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + reason_phrase(resp.status) + "\r\n";
  if (!resp.content_type.empty()) out += "Content-Type: " + resp.content_type + "\r\n";
  if (resp.gzip) out += "Content-Encoding: gzip\r\n";
  // 304 and 204 carry no body and so no length here. A HEAD reply does announce the length of the
  // body it leaves out.
  if (resp.status != 304 && resp.status != 204) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  for (const auto& [name, value] : resp.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  sleep_ms(resp.delay_ms, stopping_);
  if (stopping_ || !send_all(fd, out.data(), out.size())) return false;
  // No body follows, so no entry is added to sent_bodies_ and the connection can go on.
  if (req.method == "HEAD" || resp.status == 304 || resp.status == 204) return keep_alive;

  // The head has already announced the full length. With a 1000-byte body, cut_after 300 and
  // trickle_bytes 128, pieces of 128, 128 and 44 bytes go out, and the client is left 700 short.
  const size_t to_send = std::min(body.size(), resp.cut_after);
  const size_t piece = resp.trickle_bytes > 0 ? resp.trickle_bytes : std::max<size_t>(to_send, 1);
  SentBody record{req.target, 0, body.size()};
  bool whole = true;
  for (size_t at = 0; at < to_send; at += piece) {
    // The pause comes before every piece, the first included.
    sleep_ms(resp.trickle_delay_ms, stopping_);
    if (stopping_ || !send_all(fd, body.data() + at, std::min(piece, to_send - at), &record.sent)) {
      whole = false;
      break;
    }
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Added for failed and truncated bodies too; comparing sent bytes with the full size tells
    // them apart.
    sent_bodies_.push_back(std::move(record));
  }
  arrived_.notify_all();
  // After a short body the connection must close: the client still expects the missing bytes and
  // would take the next response for them.
  return whole && keep_alive && to_send == body.size();
}

std::vector<SentBody> LoopbackHttpServer::sent_bodies() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return sent_bodies_;
}

std::vector<SentBody> LoopbackHttpServer::wait_for_sent_bodies(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Shares arrived_ with wait_for_requests, so a wake-up may concern the other list; the predicate
  // sorts that out.
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return sent_bodies_.size() >= count; });
  return sent_bodies_;
}

}  // namespace testing_support
