// Media ids that stay the same across runs, the media-type rule, the test
// for a URL of the proxy itself, the provider key of unknown providers, the
// player's metadata and the cache snapshot arithmetic.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "services/local_proxy_cache_snapshot.h"
#include "services/local_proxy_media.h"

namespace app {
namespace {

const QString kMovie = QStringLiteral("http://127.0.0.1:8080/movie/a.mp4");

// Pins two ids to literal digests, then compares pairs of inputs for equal or different ids. The
// literals catch a change of the canonical text, which the pair comparisons alone could miss.
TEST(StableMediaIdTest, CanonicalTextHashedAndOnlyHeaderKeysFoldCase) {
  // Digests of the canonical text, worked out with sha256sum.
  EXPECT_EQ(stableMediaId(std::nullopt, MediaType::mp4, kMovie), "vod1_mp4_df417531f5cbc95ada953cca903753fc");
  // The map yields "User-Agent" first, so this digest matches only when the headers are sorted by
  // folded key.
  EXPECT_EQ(stableMediaId(MediaHeaders{{"User-Agent", "A"}, {"accept", "b"}}, MediaType::mp4, kMovie),
            "vod1_mp4_4522ca5d4c04f37453164ae8de4b758e");

  // One pair: headers a with typeA and kMovie against headers b with typeB and urlB; same tells
  // whether their ids must agree.
  struct Case {
    const char* name;
    std::optional<MediaHeaders> a, b;
    MediaType typeA, typeB;
    QString urlB;
    bool same;
  };
  const MediaHeaders ua{{"User-Agent", "A"}};
  const Case cases[] = {
      {"empty headers are no headers", MediaHeaders{}, std::nullopt, MediaType::mp4, MediaType::mp4, kMovie, true},
      {"key case folds", ua, MediaHeaders{{"user-agent", "A"}}, MediaType::mp4, MediaType::mp4, kMovie, true},
      {"value case counts", ua, MediaHeaders{{"User-Agent", "a"}}, MediaType::mp4, MediaType::mp4, kMovie, false},
      {"type counts", std::nullopt, std::nullopt, MediaType::mp4, MediaType::hls, kMovie, false},
      {"url counts", std::nullopt, std::nullopt, MediaType::mp4, MediaType::mp4, kMovie + "?x", false},
      {"empty value is a header", std::nullopt, MediaHeaders{{"X", ""}}, MediaType::mp4, MediaType::mp4, kMovie,
       false},
  };
  for (const Case& c : cases) {
    // Equality is compared with the expected flag, so one loop serves both kinds of row.
    EXPECT_EQ(stableMediaId(c.a, c.typeA, kMovie) == stableMediaId(c.b, c.typeB, c.urlB), c.same) << c.name;
  }
  EXPECT_TRUE(stableMediaId(std::nullopt, MediaType::hls, kMovie).startsWith("vod1_hls_"));
}

// The rows cover folded case, a marker in the path, one in the query and an encoded "=": "%3D"
// lower-cases to "%3d" and matches without decoding. A DASH manifest counts as hls in this rule.
TEST(MediaTypeTest, AdaptiveMarkersInUrlOrPathAreHls) {
  const std::pair<const char*, MediaType> cases[] = {
      {"http://h/a/B.M3U8", MediaType::hls},
      {"http://h/play?protocol%3Dhls&x=1", MediaType::hls},
      {"http://h/manifest.mpd", MediaType::hls},
      {"http://h/dash/x", MediaType::hls},
      {"http://h/video/:/transcode/universal/start?x", MediaType::hls},
      {"http://h/a?protocol=hls", MediaType::hls},
      {"http://h/film.mkv", MediaType::mp4},
      {"http://h/film.mp4?token=1", MediaType::mp4},
      {"", MediaType::mp4},
  };
  for (const auto& [url, type] : cases) EXPECT_EQ(inferMediaTypeFromUrl(url), type) << url;
}

// The refused rows break the scheme, the port or the host, among them hosts that merely begin with
// a loopback name or address.
TEST(LocalProxyUrlTest, LoopbackHostAndTheProxysPortOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:6969/live/1/2", true},
      {"http://localhost:6969/live/1/2", true},
      {"http://LOCALHOST:6969/x", true},
      {"http://127.0.0.5:6969/x", true},
      {"http://[::1]:6969/x", true},
      {"http://127.0.0.1:8080/channel.ts", false},        // a loopback upstream (tuner, relay)
      {"http://127.0.0.1/x", false},                      // port 80
      {"http://example.com:6969/?via=127.0.0.1", false},  // the old prefix test took this
      {"http://localhost.example.com:6969/x", false},
      {"http://127.0.0.1.example.com:6969/x", false},
      {"https://127.0.0.1:6969/x", false},
      {"not a url", false},
  };
  for (const auto& [url, proxy] : cases) EXPECT_EQ(isLocalProxyUrl(url, 6969), proxy) << url;
  // A proxy port of 0 matches nothing, whatever port the address has.
  EXPECT_FALSE(isLocalProxyUrl("http://127.0.0.1:80/x", 0));
}

// Checks the range by its bits: bit 62 set and bit 63 clear put the id at 2^62 or above and keep
// it positive. The non-ASCII name runs bytes above 127 through the hash.
TEST(UnknownProviderIdTest, StableAndInsideTheUpperRange) {
  for (const QString& name : {QStringLiteral(""), QStringLiteral("Panel"), QStringLiteral("Ünïcode TV")}) {
    const int64_t id = unknownProviderId(name);
    EXPECT_EQ(id, unknownProviderId(name));
    const auto bits = static_cast<uint64_t>(id);
    EXPECT_TRUE(bits & (uint64_t(1) << 62)) << name.toStdString();
    EXPECT_FALSE(bits & (uint64_t(1) << 63)) << name.toStdString();
  }
  // Names are hashed as written, without case folding.
  EXPECT_NE(unknownProviderId("Panel"), unknownProviderId("panel"));
}

TEST(MediaDescriptorTest, MetadataCarriesHeadersOnlyWhenPresent) {
  // Aggregate initialisation follows the order of the struct's fields, so moving a field there
  // changes what these values mean.
  LocalProxyMediaDescriptor d{"id", "http://127.0.0.1:1/mp4/id/video.mp4", kMovie, MediaType::hls, "127.0.0.1", 1,
                              std::nullopt};
  QVariantMap map = d.toMetadata();
  // QVariantMap keeps its keys sorted, hence the alphabetical list.
  EXPECT_EQ(map.keys(), (QStringList{"host", "localUrl", "mediaId", "mediaType", "originalUrl", "port"}));
  EXPECT_EQ(map["mediaType"], "hls");
  d.headers = MediaHeaders{{"Referer", "r"}};
  map = d.toMetadata();
  EXPECT_EQ(map["headers"].toMap()["Referer"], "r");
}

// Text that is not valid JSON parses to an empty object and so to an empty snapshot without
// raising; a typo in a literal shows up as a wrong value.
LocalProxyCacheSnapshot snapshotOf(const char* json) {
  return LocalProxyCacheSnapshot::fromReport(QJsonDocument::fromJson(json).object());
}

TEST(CacheSnapshotTest, ReportsAreReadAndSummed) {
  const LocalProxyCacheSnapshot two =
      snapshotOf(R"({"spans":[{"start":0,"end":100},{"start":200,"end":300}],"total_bytes":1000,"contiguous_bytes":100})");
  // The core's spans end exclusively: [0, 100) holds 100 bytes, not 101.
  EXPECT_EQ(two.totalCachedBytes(), 200);
  EXPECT_DOUBLE_EQ(two.totalCachedFraction().value(), 0.2);

  const LocalProxyCacheSnapshot none = snapshotOf(R"({"total_bytes":1000})");
  EXPECT_TRUE(none.spans.empty());
  // A known total with nothing cached gives 0, not none.
  EXPECT_EQ(none.totalCachedFraction(), 0.0);
  EXPECT_EQ(snapshotOf(R"({"spans":[{"start":0,"end":9}]})").totalCachedFraction(), std::nullopt);
  EXPECT_EQ(snapshotOf(R"({"spans":[{"start":9,"end":0}],"total_bytes":10})").totalCachedBytes(), 0);
  EXPECT_EQ(snapshotOf(R"({"spans":[{"start":0,"end":99}],"total_bytes":0})").totalCachedFraction(), std::nullopt);
  // 99 bytes of a total of 50 would be 1.98 and are clamped to 1.
  EXPECT_EQ(snapshotOf(R"({"spans":[{"start":0,"end":99}],"total_bytes":50})").totalCachedFraction(), 1.0);

  // In turn: text for a number, an object for the list, text inside a span, a fraction in a key
  // that is checked but not kept, and a span that is not an object.
  for (const char* bad : {R"({"total_bytes":"1000"})", R"({"spans":{}})", R"({"spans":[{"start":"0","end":1}]})",
                          R"({"contiguous_bytes":1.5})", R"({"spans":[7]})"}) {
    EXPECT_THROW(snapshotOf(bad), std::runtime_error) << bad;
  }
}

}  // namespace
}  // namespace app
