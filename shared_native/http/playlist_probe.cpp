#include "http/playlist_probe.h"

#include <curl/curl.h>

#include <memory>

#include "http/curl_handle_pool.h"
#include "parsers/m3u_playlist_reader.h"

namespace catalog::http {

namespace {

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

HeaderList header_lines(const HeaderMap& headers) {
  HeaderList list;
  for (const auto& [name, value] : headers) {
    // libcurl drops "Name:" without a value; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (curl_slist* grown = curl_slist_append(list.get(), line.c_str())) {
      list.release();
      list.reset(grown);
    }
  }
  return list;
}

// UTF-16 code units of UTF-8 bytes: one per sequence start, two for a
// sequence beyond the basic plane.
uint64_t utf16_units(const char* data, size_t size) {
  uint64_t units = 0;
  for (size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

struct HeadReader {
  explicit HeadReader(PlaylistProbe& out)
      : probe(out), reader("", [this](const parsers::M3uEntry&) { probe.found_entry = true; }), lines(reader) {}

  static size_t on_body(char* data, size_t size, size_t count, void* target) {
    auto& self = *static_cast<HeadReader*>(target);
    const size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(self.handle, CURLINFO_RESPONSE_CODE, &status);
    // An error page is no playlist: its status says enough.
    if (status < 200 || status > 299) return self.stop();
    self.probe.bytes_read += bytes;
    self.probe.text_length += utf16_units(data, bytes);
    self.lines.feed(data, bytes);
    return self.probe.found_entry ? self.stop() : bytes;
  }

  size_t stop() {
    stopped = true;
    return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
  }

  PlaylistProbe& probe;
  parsers::M3uPlaylistReader reader;
  parsers::M3uChunkedLines lines;
  CURL* handle = nullptr;
  bool stopped = false;
};

}  // namespace

PlaylistProbe probe_playlist(const std::string& url, const HeaderMap& headers, uint32_t timeout_seconds) {
  PlaylistProbe probe;
  PooledCurlHandle lease = CurlHandlePool::instance().acquire();
  if (!lease) {
    probe.error = "Failed to acquire curl handle from pool";
    return probe;
  }
  CURL* handle = lease.get();
  HeaderList list = header_lines(headers);
  HeadReader head(probe);
  head.handle = handle;
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, HeadReader::on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &head);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  // A connection left in the middle of a body cannot serve another request.
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  const CURLcode code = curl_easy_perform(handle);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && head.stopped)) {
    probe.error = curl_easy_strerror(code);
    probe.status_code = 0;
    return probe;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  probe.status_code = static_cast<int32_t>(status);
  // A last entry without a line feed after its URL ends with the body.
  if (!head.stopped) head.lines.finish();
  return probe;
}

}  // namespace catalog::http
