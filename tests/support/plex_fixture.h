#pragma once
// Test peers for the Plex client: a scripted media server on plain HTTP and
// a scripted account service on HTTPS (nginx with a throw-away CA in front
// of a scripted server), both on 127.0.0.1, both recording every request.
//
// The account service points the core at itself while it lives: it sets
// CATALOG_PLEX_ACCOUNT_ORIGIN and hands its CA to the core through the
// setter it is given (the core's slot 172, directly in the core's tests and
// through the binding in the UI's); the destructor undoes both.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"
#include "support/nginx_server.h"
#include "support/test_files.h"

namespace plex_testing {

using testing_support::CannedResponse;
using testing_support::RecordedRequest;

// Answers by path (the target before "?"); paths without a route get 404.
class ScriptedPlexServer {
 public:
  using Route = std::function<CannedResponse(const RecordedRequest&)>;

  ScriptedPlexServer();
  void route(const std::string& path, Route route);
  void answer(const std::string& path, int status, std::string body);

  // "http://127.0.0.1:<port>", no closing slash.
  std::string url() const;
  uint16_t port() const { return server_.port(); }
  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // Requests to `path`, in arrival order.
  std::vector<RecordedRequest> requests_to(const std::string& path) const;

 private:
  CannedResponse handle(const RecordedRequest& request);

  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  testing_support::LoopbackHttpServer server_;
};

class PlexAccountService {
 public:
  // Gives the core a CA bundle file; "" drops it again.
  using CaSetter = std::function<void(const std::string& ca_file)>;
  explicit PlexAccountService(CaSetter set_ca);
  ~PlexAccountService();

  ScriptedPlexServer& backend() { return backend_; }
  // "https://127.0.0.1:<port>", as the core now uses it.
  std::string origin() const;

 private:
  CaSetter set_ca_;
  testing_support::ScopedTempDir dir_{"plex-account"};
  ScriptedPlexServer backend_;
  std::unique_ptr<testing_support::NginxServer> tls_;
};

// The header set of a request, name and value, in the order it is sent.
using HeaderLines = std::vector<std::pair<std::string, std::string>>;
// The "Accept" and "X-Plex-" lines of a recorded request, in arrival order.
HeaderLines plex_header_lines(const RecordedRequest& request);

// The target's path and query.
std::string path_of(const std::string& target);
std::string query_of(const std::string& target);
// A header's value (name compared without case), or "<absent>".
std::string header(const RecordedRequest& request, const std::string& name);

}  // namespace plex_testing
