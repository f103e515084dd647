#include "frame/credential_mask.h"

#include <gtest/gtest.h>

using catalog::log::mask_credentials;

TEST(CredentialMask, UrlForms) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://user:secret@host:8080/path", "http://***:***@host:8080/path"},
      {"https://token@host/x", "https://***@host/x"},
      {"http://host/get.php?username=bob&password=hunter2&type=m3u_plus",
       "http://host/get.php?username=***&password=***&type=m3u_plus"},
      {"http://host/player_api.php?USERNAME=bob&Password=p%40ss&action=get_live_streams",
       "http://host/player_api.php?USERNAME=***&Password=***&action=get_live_streams"},
      {"http://host:80/live/bob/hunter2/1234.ts", "http://host:80/live/***/***/1234.ts"},
      {"http://host/movie/bob/hunter2/55.mkv", "http://host/movie/***/***/55.mkv"},
      {"http://host/series/bob/hunter2/77.mp4", "http://host/series/***/***/77.mp4"},
      {"http://host/timeshift/bob/hunter2/60/2024-01-01:10-00/5.ts",
       "http://host/timeshift/***/***/60/2024-01-01:10-00/5.ts"},
      {"https://plex.example/library?X-Plex-Token=abcDEF123", "https://plex.example/library?X-Plex-Token=***"},
      {"http://hdhr/guide.php?DeviceAuth=xyz", "http://hdhr/guide.php?DeviceAuth=***"},
      {"fetch failed: http://u:p@h/live/u/p/1.ts?token=t (timeout)",
       "fetch failed: http://***:***@h/live/***/***/1.ts?token=*** (timeout)"},
      {"login username=bob password=x", "login username=*** password=***"},
      {R"(saving [{"name":"P","username":"bob","password":"hunter\"2","url":"http://h/"}])",
       R"(saving [{"name":"P","username":"***","password":"***","url":"http://h/"}])"},
      {R"({"passcode" : 123456, "Token": null, "secret":""})", R"({"passcode" : "***", "Token": null, "secret":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_credentials(c.in), c.out) << c.in;
}

TEST(CredentialMask, LeavesOrdinaryTextAlone) {
  const char* unchanged[] = {
      "http://127.0.0.1:6969/live/3/42",    // the proxy's own provider/channel path
      "http://host/movie/12/345",           // local movie route
      "http://host/path?type=m3u&output=ts",
      "Loaded 1200 channels in 0.5s",
      "mail me at someone@example.com",     // no scheme: no user info to mask
      "key=value",
      R"({"name":"Fixture Panel","channels":12,"user_info":{"status":"Active"}})",
      "",
  };
  for (const char* text : unchanged) EXPECT_EQ(mask_credentials(text), text);
}
