/*
 * Scripts the two peers a Plex client talks to and offers helpers to inspect what it sent. The
 * media server looks up each request's path in a route table that tests may change while it runs.
 * The account service puts nginx with TLS in front of such a server, so its backend does the
 * answering and recording.
 */
#include "support/plex_fixture.h"

#include <cstdlib>

namespace plex_testing {

// The server is the last member, so it is built after the routes and mutex its handler uses, and
// destroyed first, waiting for running handlers.
ScriptedPlexServer::ScriptedPlexServer() : server_([this](const RecordedRequest& request) { return handle(request); }) {}

void ScriptedPlexServer::route(const std::string& path, Route route) {
  std::lock_guard<std::mutex> guard(mutex_);
  routes_[path] = std::move(route);
}

void ScriptedPlexServer::answer(const std::string& path, int status, std::string body) {
  route(path, [status, body](const RecordedRequest&) { return testing_support::reply(status, body, "application/json"); });
}

std::string ScriptedPlexServer::url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

std::vector<RecordedRequest> ScriptedPlexServer::requests_to(const std::string& path) const {
  std::vector<RecordedRequest> matching;
  for (const auto& request : server_.requests()) {
    if (path_of(request.target) == path) matching.push_back(request);
  }
  return matching;
}

CannedResponse ScriptedPlexServer::handle(const RecordedRequest& request) {
  // The route is copied under the lock but called without it, so a blocking route does not hold up
  // other requests and may itself call route().
  Route route;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = routes_.find(path_of(request.target));
    if (it == routes_.end()) return testing_support::reply(404, "{}", "application/json");
    route = it->second;
  }
  return route(request);
}

PlexAccountService::PlexAccountService(CaSetter set_ca) : set_ca_(std::move(set_ca)) {
  const testing_support::TestCertificates certs = testing_support::make_test_certificates(dir_.path().string());
  testing_support::NginxOptions options;
  options.cert_file = certs.cert_file;
  options.key_file = certs.key_file;
  // The backend's address has no path, so nginx passes the request target on unchanged. nginx must
  // be running before origin() can read its port.
  options.extra_server = "    location / { proxy_pass " + backend_.url() + "; }\n";
  tls_ = std::make_unique<testing_support::NginxServer>(options);
  set_ca_(certs.ca_file);
  ::setenv("CATALOG_PLEX_ACCOUNT_ORIGIN", origin().c_str(), 1);
}

PlexAccountService::~PlexAccountService() {
  ::unsetenv("CATALOG_PLEX_ACCOUNT_ORIGIN");
  set_ca_("");
}

std::string PlexAccountService::origin() const { return "https://127.0.0.1:" + std::to_string(tls_->port()); }

HeaderLines plex_header_lines(const RecordedRequest& request) {
  HeaderLines lines;
  for (const auto& line : request.header_lines) {
    if (line.first == "Accept" || line.first.rfind("X-Plex-", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Without a "?" find gives npos and substr returns the whole target; "/a?b=1" gives "/a".
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

std::string query_of(const std::string& target) {
  const size_t mark = target.find('?');
  return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

std::string header(const RecordedRequest& request, const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = request.headers.find(lower);
  return it == request.headers.end() ? "<absent>" : it->second;
}

}  // namespace plex_testing
