/*
 * Checks header building, address rules, connection choice and JSON reading by calling the
 * functions directly with literal input, without a server. The address and choice tests run
 * through tables in which neighbouring rows sit on either side of a limit.
 */
#include <gtest/gtest.h>

#include <set>

#include "plex/plex_address.h"
#include "plex/plex_discovery.h"
#include "plex/plex_fixture.h"
#include "plex/plex_json.h"
#include "plex/plex_request.h"

using namespace catalog::plex;

TEST(PlexHeaders, NamesOrderAndValues) {
  const auto headers = build_plex_headers("client-1", "tok");
  const plex_testing::HeaderLines actual(headers.begin(), headers.end());
  EXPECT_EQ(actual, plex_testing::expected_plex_headers("client-1", "tok"));

  // Null and empty differ for the identifier: null takes the default, while an empty string is
  // kept. For the token both mean that the header is left out.
  EXPECT_EQ(build_plex_headers(nullptr, nullptr).at("X-Plex-Client-Identifier"), "Orvel-Native-Client");
  EXPECT_EQ(build_plex_headers("", nullptr).at("X-Plex-Client-Identifier"), "");
  EXPECT_EQ(build_plex_headers("c", "").count("X-Plex-Token"), 0u);
  EXPECT_EQ(build_plex_headers("c", nullptr).count("X-Plex-Token"), 0u);
}

TEST(PlexHeaders, GeneratedIdentifiersHaveTheVersionFourForm) {
  std::set<std::string> seen;
  for (int i = 0; i < 500; ++i) {
    const std::string id = generate_uuid_v4();
    ASSERT_EQ(id.size(), 36u);
    for (size_t at : {8, 13, 18, 23}) EXPECT_EQ(id[at], '-') << id;
    // Position 14 opens the third group and holds the version digit. Position 19 opens the fourth,
    // where the top two bits are fixed to 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    for (size_t at = 0; at < id.size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) continue;
      EXPECT_NE(std::string("0123456789abcdef").find(id[at]), std::string::npos) << id;
    }
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 500 means that no identifier came up twice.
  EXPECT_EQ(seen.size(), 500u);
}

TEST(PlexAddress, LocalMeansPrivateOrLoopbackHost) {
  const struct {
    const char* text;
    bool local;
  } cases[] = {
      {"http://10.0.0.5:32400", true},
      {"http://110.2.3.4:32400", false},  // holds "10." but is public
      {"http://172.20.1.1:32400", true},  // inside 172.16.0.0/12
      {"http://172.31.255.1", true},
      {"http://172.32.0.1", false},
      {"http://172.15.0.1", false},
      {"https://192.168.1.5:32400/identity", true},
      {"http://192.169.1.5", false},
      {"http://127.0.0.1:8080", true},
      {"http://127.9.9.9", true},
      {"http://localhost:32400", true},
      {"http://LocalHost", true},
      {"http://[::1]:32400", true},
      {"::1", true},
      {"10.1.2.3", true},
      {"http://user:pw@10.0.0.1:32400/x", true},
      {"https://192-168-1-5.abc.plex.direct:32400", false},
      {"http://example.com/?next=http://192.168.1.1", false},  // only the host counts
      {"http://localhost.example.com", false},
      {"http://8.8.8.8", false},
      {"http://10.0.0", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_local_address(c.text), c.local) << c.text;
}

// Https may carry the token to any host, and the scheme is matched regardless of case. Plain http
// may carry it only to a private or loopback host.
TEST(PlexAddress, TokenTravelsOnlyOverHttpsOrToPrivateHosts) {
  EXPECT_TRUE(may_send_token("https://example.com:32400"));
  EXPECT_TRUE(may_send_token("HTTPS://relay.example.com:8443"));
  EXPECT_TRUE(may_send_token("http://192.168.0.10:32400"));
  EXPECT_TRUE(may_send_token("http://127.0.0.1:32400"));
  EXPECT_FALSE(may_send_token("http://203.0.113.7:32400"));
  EXPECT_FALSE(may_send_token("http://media.example.com:32400"));
}

// Rows come in both input orders because choose_connection sorts for itself. Against a fastest
// time of 40 ms, 240 is 200 slower and loses, while 239 is 199 slower and wins.
TEST(PlexConnectionChoice, LocalWinsWhenLessThan200MsSlower) {
  const struct {
    std::vector<ConnectionTiming> timings;
    const char* chosen;
  } cases[] = {
      {{{"remote", 40, false}, {"local", 120, true}}, "local"},
      {{{"remote", 40, false}, {"local", 240, true}}, "remote"},
      {{{"local", 240, true}, {"remote", 40, false}}, "remote"},  // exactly 200 ms slower: not preferred
      {{{"local", 239, true}, {"remote", 40, false}}, "local"},
      {{{"slow", 90, false}, {"fast", 30, false}}, "fast"},
      {{{"remote", 50, false}, {"local", 10, true}}, "local"},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_connection(c.timings).uri, c.chosen);
}

TEST(PlexJson, ByteOrderMarkAndStrictTypes) {
  // The text starts with the three byte-order mark bytes. "s" holds a digit as a string and "f" a
  // fraction, to show that int_member converts neither.
  auto root = parse_json("\xEF\xBB\xBF{\"a\":\"x\",\"n\":5,\"f\":2.5,\"s\":\"5\"}");
  ASSERT_TRUE(root);
  EXPECT_EQ(string_member(*root, "a").value_or(""), "x");
  EXPECT_EQ(int_member(*root, "n").value_or(-1), 5);
  EXPECT_FALSE(int_member(*root, "f"));
  EXPECT_FALSE(int_member(*root, "s"));
  EXPECT_FALSE(string_member(*root, "n"));
  // Has to stay last: this parse reuses the thread's parser, after which `root` may no longer be
  // read.
  EXPECT_FALSE(parse_json("not json"));
}
