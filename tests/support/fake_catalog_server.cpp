/*
 * Answers HTTP requests as a fake catalogue panel, generating its JSON lists and guide from a few
 * counts. answer() derives a key from the request, and generated_answer() records it, holds it at
 * the gate if asked and picks the reply: a script first, then the credential check, the content
 * callback and the generated data. answer() then applies any ETag. Tests change the settings while
 * connection threads read them, so mutex_ guards them, and gate_ signals both ways: a request has
 * arrived, or the test has released it.
 */
#include "support/fake_catalog_server.h"

#include <cctype>
#include <chrono>

namespace testing_support {

// The first pair with a matching name wins. A pair without "=" is passed over, and names are
// compared undecoded.
std::string query_value(const std::string& target, const std::string& name) {
  const size_t q = target.find('?');
  if (q == std::string::npos) return {};
  size_t pos = q + 1;
  // pos may equal the size, as after a trailing "&": find then gives npos, the pair is empty, and
  // the next step ends the loop.
  while (pos <= target.size()) {
    size_t end = target.find('&', pos);
    if (end == std::string::npos) end = target.size();
    const std::string pair = target.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && pair.substr(0, eq) == name) {
      std::string raw = pair.substr(eq + 1), out;
      for (size_t i = 0; i < raw.size(); ++i) {
        // Both digits are checked before stoi, which throws on text it cannot convert. In "a%40b"
        // the digits 40 give 64, "@", and i skips past them.
        if (raw[i] == '%' && i + 2 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
          out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += raw[i] == '+' ? ' ' : raw[i];
        }
      }
      return out;
    }
    pos = end + 1;
  }
  return {};
}

namespace {

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

}  // namespace

std::string xtream_items_json(const std::string& kind, int count, int categories, const std::string& prefix) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) out += ",";
    const std::string id = std::to_string(i);
    // Ids stay within 1 to `categories`, the range xtream_categories_json lists: with 2
    // categories, items 1, 2 and 3 fall in 2, 1 and 2.
    const std::string category = std::to_string(categories > 0 ? (i % categories) + 1 : 1);
    const std::string name = prefix + " " + kind + " " + id;
    if (kind == "series") {
      out += R"({"name":")" + name + R"(","series_id":)" + id + R"(,"category_id":")" + category + R"("})";
    } else {
      // The "ch<i>" id matches the channel ids of xmltv_guide, so streams and guide entries can be
      // joined on it.
      out += R"({"name":")" + name + R"(","stream_id":)" + id + R"(,"category_id":")" + category +
             R"(","epg_channel_id":"ch)" + id + R"("})";
    }
  }
  return out + "]";
}

std::string xtream_categories_json(int count, const std::string& kind) {
  std::string out = "[";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) out += ",";
    out += R"({"category_id":")" + std::to_string(i) + R"(","category_name":")" + kind + " group " +
           std::to_string(i) + R"(","parent_id":0})";
  }
  return out + "]";
}

std::string m3u_playlist(int count, int groups) {
  std::string out = "#EXTM3U\n";
  for (int i = 1; i <= count; ++i) {
    // Groups count from 0, unlike the panel's categories: with 2 groups, channel 1 is in Group 1
    // and channel 2 in Group 0.
    out += "#EXTINF:-1 tvg-id=\"ch" + std::to_string(i) + "\" group-title=\"Group " +
           std::to_string(groups > 0 ? i % groups : 0) + "\",Channel " + std::to_string(i) + "\n";
    out += "http://127.0.0.1:9/stream/" + std::to_string(i) + ".ts\n";
  }
  return out;
}

std::string xmltv_guide(int channels, int64_t now) {
  auto stamp = [](int64_t t) {
    // The stamp ends in +0000, so the time has to be broken down as UTC, whatever the zone of the
    // machine.
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S +0000", &tm);
    return std::string(buffer);
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (int i = 1; i <= channels; ++i) {
    const std::string id = "ch" + std::to_string(i);
    out += "<channel id=\"" + id + "\"><display-name>Channel " + std::to_string(i) + "</display-name></channel>\n";
    out += "<programme channel=\"" + id + "\" start=\"" + stamp(now - 1800) + "\" stop=\"" + stamp(now + 1800) +
           "\"><title>Show " + std::to_string(i) + "</title></programme>\n";
  }
  return out + "</tv>\n";
}

FakeCatalogServer::FakeCatalogServer(std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)) {
  // Created last, because the handler may run on a connection thread as soon as the server exists
  // and reads the other members.
  server_ = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& request) { return answer(request); });
}

FakeCatalogServer::~FakeCatalogServer() {
  // The gate opens before the server goes, or a request still held there would keep its thread
  // waiting.
  release();
  server_.reset();
}

std::string FakeCatalogServer::base_url() const { return server_->url("/"); }
std::string FakeCatalogServer::url(const std::string& path) const { return server_->url(path); }

void FakeCatalogServer::set_catalogue(const FakeCatalogue& catalogue) {
  std::lock_guard<std::mutex> lock(mutex_);
  catalogue_ = catalogue;
}

void FakeCatalogServer::set_content(Content content) {
  std::lock_guard<std::mutex> lock(mutex_);
  content_ = std::move(content);
}

void FakeCatalogServer::script(const std::string& key, CannedResponse response) {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_[key] = std::move(response);
}

void FakeCatalogServer::clear_scripts() {
  std::lock_guard<std::mutex> lock(mutex_);
  scripts_.clear();
}

void FakeCatalogServer::set_etag(const std::string& key, const std::string& etag) {
  std::lock_guard<std::mutex> lock(mutex_);
  etags_[key] = etag;
}

void FakeCatalogServer::hold(const std::string& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  // released_ is cleared along with setting the key; left true by an earlier release(), it would
  // let requests straight through.
  held_key_ = key;
  released_ = false;
}

bool FakeCatalogServer::wait_until_held(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count, not the notification, decides, so a request that reached the gate before this call
  // is seen too.
  return gate_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return waiting_ > 0; });
}

void FakeCatalogServer::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  held_key_.clear();
  gate_.notify_all();
}

std::vector<std::string> FakeCatalogServer::keys() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return keys_;
}

CannedResponse FakeCatalogServer::answer(const RecordedRequest& request) {
  std::string key = path_of(request.target);
  if (key == "/player_api.php") {
    key = query_value(request.target, "action");
    if (key.empty()) key = "login";
  }
  // Called before locking, because generated_answer() takes the same non-recursive mutex and may
  // wait at the gate.
  CannedResponse response = generated_answer(request, key);
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripted answers with status 200 get the ETag as well; any other status passes unchanged.
  if (auto it = etags_.find(key); it != etags_.end() && response.status == 200) {
    if (matches_validators(request, it->second, "")) return reply(304, "", "");
    response.headers.emplace_back("ETag", it->second);
  }
  return response;
}

CannedResponse FakeCatalogServer::generated_answer(const RecordedRequest& request, const std::string& key) {
  const std::string path = path_of(request.target);
  const bool panel = path == "/player_api.php" || path == "/xmltv.php";
  std::unique_lock<std::mutex> lock(mutex_);
  // Recorded ahead of the gate, so keys() already lists a request that is still held.
  keys_.push_back(key);
  if (!held_key_.empty() && key == held_key_) {
    ++waiting_;
    gate_.notify_all();
    // Waiting gives up the mutex, which lets the test call setters and release() meanwhile.
    gate_.wait(lock, [this] { return released_; });
    --waiting_;
  }
  // Looked up after the gate, so a script set while the request was held still applies, and before
  // the credentials, so it answers any login.
  if (auto it = scripts_.find(key); it != scripts_.end()) return it->second;
  if (panel && (query_value(request.target, "username") != username_ ||
                query_value(request.target, "password") != password_)) {
    return reply(401, R"({"user_info":{"auth":0}})", "application/json");
  }
  // Copies are taken so the lock can be dropped: the callback may then call this server's own
  // methods without deadlock.
  const FakeCatalogue c = catalogue_;
  const Content content = content_;
  lock.unlock();
  if (content) {
    if (auto answer = content(request, key)) return *answer;
  }
  if (path == "/xmltv.php") {
    // Read at each request, so the generated programmes are on air whenever the guide is fetched.
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
    return reply(200, xmltv_guide(c.live, now), "application/xml");
  }
  if (path != "/player_api.php") return reply(404, "not found");
  if (key == "login") return reply(200, R"({"user_info":{"auth":1,"status":"Active"}})", "application/json");
  for (const char* kind : {"live", "vod", "series"}) {
    if (key == std::string("get_") + kind + "_categories") {
      return reply(200, xtream_categories_json(c.categories, kind), "application/json");
    }
  }
  if (key == "get_live_streams") return reply(200, xtream_items_json("live", c.live, c.categories, c.name_prefix),
                                              "application/json");
  if (key == "get_vod_streams") return reply(200, xtream_items_json("vod", c.vod, c.categories, c.name_prefix),
                                             "application/json");
  if (key == "get_series") return reply(200, xtream_items_json("series", c.series, c.categories, c.name_prefix),
                                        "application/json");
  return reply(404, "unknown action");
}

}  // namespace testing_support
