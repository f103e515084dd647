// A backup restored through the import route is held to the rules of a save
// through the providers route: each provider that route refuses is refused
// here by its position and name, for the same reason, and the rest is stored.

#include <simdjson.h>

#include <string>

#include "api/api_test_fixture.h"

namespace {

using api_testing::ApiFixture;

struct BadProvider {
  const char* label;
  std::string json;   // one provider object
  const char* error;  // the providers route's refusal, in part
};

std::string playlist_named(const std::string& name_json) {
  return "{\"name\":" + name_json + ",\"type\":\"m3u\",\"m3u_url\":\"http://127.0.0.1:9/a.m3u\"}";
}

const BadProvider kBadProviders[] = {
    {"nul", playlist_named("\"A\\u0000B\""), "name must be 1 to 200 characters without control characters"},
    {"control", playlist_named("\"A\\u0007B\""), "name must be"},
    {"crlf", playlist_named("\"A\\r\\nB\""), "name must be"},
    {"blank", playlist_named("\"   \""), "name must be"},
    {"empty", playlist_named("\"\""), "name must be"},
    {"megabyte", playlist_named("\"" + std::string(1'000'000, 'n') + "\""), "name must be"},
    {"type", "{\"name\":\"Kind\",\"type\":\"abc\",\"url\":\"http://127.0.0.1:9\"}", "type must be xtream, m3u"},
    {"url", "{\"name\":\"Panel\",\"type\":\"xtream\",\"url\":\"ftp://127.0.0.1\"}", "url must be an http"},
    {"m3u_url", "{\"name\":\"List\",\"type\":\"m3u\",\"m3u_url\":\"../../etc/passwd\"}", "m3u_url must be"},
    {"xmltv_url",
     "{\"name\":\"Guide\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\",\"xmltv_url\":\"javascript:x\"}",
     "xmltv_url must be"},
    {"username", "{\"name\":\"User\",\"type\":\"xtream\",\"url\":\"http://127.0.0.1:9\",\"username\":\"a\\nb\"}",
     "username must be"},
};

const std::string kGoodProvider = playlist_named("\"Good List\"");

TEST_F(ApiFixture, ImportRefusesByNameWhatTheProvidersRouteRefuses) {
  for (const auto& bad : kBadProviders) {
    SCOPED_TRACE(bad.label);
    auto saved = call("POST", "/api/v1/providers", bad.json);
    ASSERT_EQ(saved.status, 400) << saved.body.substr(0, 300);
    simdjson::dom::parser parser;
    const std::string route_error(parser.parse(saved.body)["error"].get_string().value());
    EXPECT_NE(route_error.find(bad.error), std::string::npos) << route_error;

    // Beside a good provider: the good one is stored, the bad one named.
    auto restored = call("POST", "/api/import", "{\"providers\":[" + kGoodProvider + "," + bad.json + "]}");
    ASSERT_EQ(restored.status, 200) << restored.body.substr(0, 300);
    auto answer = parser.parse(restored.body);
    EXPECT_TRUE(answer["success"].get_bool().value());
    EXPECT_EQ(answer["providersImported"].get_int64().value(), 1);
    auto refused = answer["providersRefused"].get_array().value();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused.at(0)["position"].get_int64().value(), 2);
    EXPECT_EQ(std::string(refused.at(0)["error"].get_string().value()), route_error);
    EXPECT_LE(refused.at(0)["name"].get_string().value().size(), 64u);

    // Alone: refused as the providers route refuses it, nothing stored.
    auto alone = call("POST", "/api/import", "{\"providers\":[" + bad.json + "]}");
    EXPECT_EQ(alone.status, 400);
    EXPECT_NE(alone.body.find("No provider imported: provider 1"), std::string::npos) << alone.body.substr(0, 300);
    EXPECT_NE(alone.body.find(route_error), std::string::npos);

    const auto stored = content->get_all_providers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "Good List");
  }
}

// The names a refusal shows come from the backup: short, whole characters.
TEST_F(ApiFixture, ImportNamesARefusedLongNameByItsStart) {
  const std::string name = std::string(59, 'a') + "\xc3\xa9" + std::string(300, 'b');
  auto restored = call("POST", "/api/import",
                       "{\"providers\":[" + kGoodProvider + "," + playlist_named("\"" + name + "\"") + ",7]}");
  ASSERT_EQ(restored.status, 200);
  simdjson::dom::parser parser;
  auto refused = parser.parse(restored.body)["providersRefused"].get_array().value();
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(std::string(refused.at(0)["name"].get_string().value()), std::string(59, 'a') + "...");
  EXPECT_EQ(std::string(refused.at(1)["error"].get_string().value()), "a provider must be a JSON object");
}

}  // namespace
