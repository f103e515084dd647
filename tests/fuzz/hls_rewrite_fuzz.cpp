// The proxy's playlist rewrite: whatever the upstream playlist holds, the
// rewritten one sends the player back to the loopback server for every
// resource the proxy serves. Every URL line and every URI attribute of a
// served tag (all of them, where a tag repeats the attribute) points at the
// loopback base; the URIs of other tags are absolute upstream URLs, so none
// is resolved against loopback.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "hls/hls_playlist.h"
#include "proxy/hls/hls_media_context.h"
#include "uri_check.h"

namespace vp {

struct HlsRewriteProbe {
  static std::string master(HlsMediaContext& context, const std::string& body, const std::string& base) {
    return context.rewrite_master(body, base);
  }
  static std::string variant(HlsMediaContext& context, const std::string& body, const std::string& url,
                             const std::string& base) {
    return context.rewrite_variant(body, url, base);
  }
};

}  // namespace vp

namespace {

constexpr const char* kBase = "http://127.0.0.1:6969";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Every value of an attribute called `name`, read by the attribute reader's
// own rules (commas inside quotes belong to the value).
std::vector<std::string> all_values(std::string_view line, std::string_view name) {
  std::vector<std::string> values;
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return values;
  std::string_view list = line.substr(colon + 1);
  size_t i = 0;
  while (i < list.size()) {
    size_t equals = list.find('=', i);
    if (equals == std::string_view::npos) break;
    std::string_view attribute = catalog::hls::trim(list.substr(i, equals - i));
    size_t value_start = equals + 1;
    std::string value;
    if (value_start < list.size() && list[value_start] == '"') {
      size_t close = list.find('"', value_start + 1);
      if (close == std::string_view::npos) close = list.size();
      value = std::string(list.substr(value_start + 1, close - value_start - 1));
      i = list.find(',', close);
    } else {
      size_t comma = list.find(',', value_start);
      value = std::string(catalog::hls::trim(list.substr(value_start, comma == std::string_view::npos ? comma : comma - value_start)));
      i = comma;
    }
    if (attribute == name) values.push_back(value);
    if (i == std::string_view::npos) break;
    ++i;
  }
  return values;
}

bool served_tag(std::string_view line, bool master) {
  if (master) {
    return starts_with(line, "#EXT-X-MEDIA:") || starts_with(line, "#EXT-X-SESSION-KEY:") ||
           starts_with(line, "#EXT-X-I-FRAME-STREAM-INF:");
  }
  return starts_with(line, "#EXT-X-KEY:") || starts_with(line, "#EXT-X-MAP:") || starts_with(line, "#EXT-X-PART:") ||
         starts_with(line, "#EXT-X-PRELOAD-HINT:") || starts_with(line, "#EXT-X-RENDITION-REPORT:");
}

void check_rewritten(std::string_view out, bool master) {
  size_t start = 0;
  while (start < out.size()) {
    size_t end = std::min(out.find('\n', start), out.size());
    std::string_view line = catalog::hls::trim(out.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    if (line[0] != '#') {
      FUZZ_CHECK(starts_with(line, kBase));
      continue;
    }
    const std::vector<std::string> uris = all_values(line, "URI");
    if (uris.empty()) continue;
    for (const std::string& uri : uris) FUZZ_CHECK(uri == uris.front());
    const std::string& uri = uris.front();
    if (!master && starts_with(line, "#EXT-X-RENDITION-REPORT:")) {
      // A report is a relative reference naming the proxy's route from the root.
      FUZZ_CHECK(starts_with(uri, "/hls/m1/variant.m3u8?u=") || starts_with(uri, "/sub/m1?u="));
    } else if (served_tag(line, master)) {
      FUZZ_CHECK(starts_with(uri, kBase));
    } else {
      FUZZ_CHECK(fuzzing::has_scheme(uri));
    }
  }
}

const std::string& cache_dir() {
  static const std::string dir = fuzzing::scratch_folder("hls_rewrite_fuzz").string();
  return dir;
}

}  // namespace

FUZZ_TARGET(hls_rewrite) {
  const std::string body(fuzzing::as_text(data, size));
  const std::string master_url = "http://cdn.test/vod/item/master.m3u8?token=abc";
  vp::HlsMediaConfig config;
  config.cache_dir = cache_dir();
  config.segment_budget = [] { return int64_t{1} << 30; };
  auto context = std::make_shared<vp::HlsMediaContext>("m1", master_url, config, vp::HlsMediaContext::Headers{},
                                                       [](const std::string&) {}, 2);
  check_rewritten(vp::HlsRewriteProbe::master(*context, body, kBase), true);
  check_rewritten(vp::HlsRewriteProbe::variant(*context, body, "http://cdn.test/vod/item/v1/index.m3u8", kBase), false);
  context->stop();
}
