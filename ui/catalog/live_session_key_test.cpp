/*
 * Checks that hashed provider names stay in their range and keep their values, and that only URLs
 * on the local server's own host and port count as proxy URLs.
 */
#include "catalog/live_session_key.h"

#include <gtest/gtest.h>

namespace app::catalog {
namespace {

TEST(ProviderNameHashTest, StableAndInsideTheRangeNoDatabaseIdReaches) {
  // The edge inputs are a name with no bytes to hash, one with bytes above 0x7F and one long
  // enough to overflow the 64-bit product many times.
  for (const QString& name : {QString(), QStringLiteral("A"), QStringLiteral("My Panel"), QStringLiteral("Ünïcode"),
                             QString(300, QChar('x'))}) {
    const std::int64_t id = providerNameHash(name);
    EXPECT_EQ(id, providerNameHash(name)) << name.toStdString();
    // Bit 63 is the sign bit, so the id is looked at as unsigned to test it like any other bit.
    const auto bits = static_cast<std::uint64_t>(id);
    EXPECT_TRUE(bits & (std::uint64_t{1} << 62)) << name.toStdString();
    EXPECT_FALSE(bits & (std::uint64_t{1} << 63)) << name.toStdString();
  }
  EXPECT_NE(providerNameHash(QStringLiteral("Panel A")), providerNameHash(QStringLiteral("Panel B")));
  // Pinned: the value must not change between runs or builds, or sessions
  // started before an upgrade would be sought under another key.
  EXPECT_EQ(providerNameHash(QStringLiteral("A")), 0x6F63FC4C860222ECll);
}

TEST(AlreadyProxyUrlTest, OnlyTheRunningServerOnLoopbackCounts) {
  // The false rows each break one condition: the port, the host or the scheme. Hosts that only
  // begin like a loopback one, and a loopback address inside the query, guard against matching by
  // text instead of by the parsed host.
  struct Case {
    const char* url;
    bool proxy;
  } cases[] = {
      {"http://127.0.0.1:6969/live/1/2.ts", true},
      {"http://localhost:6969/x", true},
      {"http://LOCALHOST:6969/x", true},
      {"http://127.1.2.3:6969/x", true},
      {"http://[::1]:6969/x", true},
      {"http://127.0.0.1:8080/live/1/2.ts", false},          // a local upstream on another port
      {"http://127.0.0.1/x", false},                           // port 80
      {"http://panel.example/live/u/p/1.ts?via=127.0.0.1:6969", false},
      {"http://localhost.example.com:6969/x", false},
      {"http://127.0.0.1.example.com:6969/x", false},
      {"http://user:pw@localhost:6969/x", true},
      {"rtsp://127.0.0.1:6969/x", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isAlreadyProxyUrl(QString::fromUtf8(c.url), 6969), c.proxy) << c.url;
  // The same URL is false in the table, where the port is 6969: without an explicit port it means
  // 80 and matches only that.
  EXPECT_TRUE(isAlreadyProxyUrl(QStringLiteral("http://127.0.0.1/x"), 80));
  // Port 0 matches no URL, even one on a loopback host.
  EXPECT_FALSE(isAlreadyProxyUrl(QStringLiteral("http://127.0.0.1:6969/x"), 0));
}

}  // namespace
}  // namespace app::catalog
