#pragma once
// A fake catalogue source for sync tests, on LoopbackHttpServer: an Xtream
// panel (player_api.php with its actions, xmltv.php) that checks the
// credentials, and a host for any other path (playlists, HDHomeRun
// discover.json and lineup.json, guide files). The catalogue can be changed
// between syncs; any request can be scripted (401/403, slow or cut-off
// bodies) and held at a gate until the test releases it.
//
// Requests are keyed by their action ("get_live_streams", ...; "login" for
// player_api.php without one) or, elsewhere, by their path ("/list.m3u").
// Every setter is thread-safe and takes effect at the next request.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_http_server.h"

namespace testing_support {

struct FakeCatalogue {
  int live = 0;
  int vod = 0;
  int series = 0;
  int categories = 2;  // per kind; item i is in category (i % categories) + 1
  std::string name_prefix = "Item";
};

// The value of `name` in the query of a request target, percent-decoded
// ("+" as space); empty when absent.
std::string query_value(const std::string& target, const std::string& name);

// JSON list of `count` Xtream objects of `kind` ("live", "vod", "series").
std::string xtream_items_json(const std::string& kind, int count, int categories, const std::string& prefix);
std::string xtream_categories_json(int count, const std::string& kind);
// An M3U playlist of `count` channels, groups cycling over `groups`.
std::string m3u_playlist(int count, int groups = 2);
// An XMLTV guide: one programme per channel around `now`.
std::string xmltv_guide(int channels, int64_t now);

class FakeCatalogServer {
 public:
  FakeCatalogServer(std::string username, std::string password);
  ~FakeCatalogServer();

  std::string base_url() const;  // "http://127.0.0.1:<port>/"
  std::string url(const std::string& path) const;

  void set_catalogue(const FakeCatalogue& catalogue);
  // Answers in place of the generated catalogue: asked after the scripts and,
  // for panel paths, once the credentials passed; where it gives no answer the
  // generated one follows. It runs on connection threads, without the
  // server's lock, and what it captures must outlive the server.
  using Content = std::function<std::optional<CannedResponse>(const RecordedRequest&, const std::string& key)>;
  void set_content(Content content);
  // A fixed answer for one key, in place of the generated one.
  void script(const std::string& key, CannedResponse response);
  void clear_scripts();
  // Answers of `key` carry this ETag; a request sending it back gets a 304.
  void set_etag(const std::string& key, const std::string& etag);
  // Requests of `key` wait at the gate from now until release().
  void hold(const std::string& key);
  // Blocks until a held request is waiting; false after `timeout_ms`.
  bool wait_until_held(int timeout_ms);
  void release();

  // Keys of the requests answered so far, in order.
  std::vector<std::string> keys() const;
  std::vector<RecordedRequest> requests() const { return server_->requests(); }
  // How much of each answered body went out (LoopbackHttpServer::sent_bodies).
  std::vector<SentBody> sent_bodies() const { return server_->sent_bodies(); }
  std::vector<SentBody> wait_for_sent_bodies(size_t count, int timeout_ms) const {
    return server_->wait_for_sent_bodies(count, timeout_ms);
  }

 private:
  CannedResponse answer(const RecordedRequest& request);
  CannedResponse generated_answer(const RecordedRequest& request, const std::string& key);

  const std::string username_;
  const std::string password_;
  mutable std::mutex mutex_;
  std::condition_variable gate_;
  FakeCatalogue catalogue_;
  Content content_;
  std::map<std::string, CannedResponse> scripts_;
  std::map<std::string, std::string> etags_;
  std::string held_key_;
  int waiting_ = 0;
  bool released_ = false;
  std::vector<std::string> keys_;
  std::unique_ptr<LoopbackHttpServer> server_;
};

}  // namespace testing_support
