/*
 * Runs one table of input and output pairs through normalize_server_url, covering both suffixes,
 * the closing slash and text that must otherwise pass through unchanged.
 */
#include "xtream/server_url.h"

#include <gtest/gtest.h>

using catalog::xtream::normalize_server_url;

TEST(XtreamServerUrl, Normalise) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"http://panel:8080", "http://panel:8080/"},
      {"http://panel:8080/", "http://panel:8080/"},
      {"http://panel/player_api.php", "http://panel/"},
      {"http://panel/xmltv.php", "http://panel/"},
      {"http://panel/xmltv.phpplayer_api.php", "http://panel/xmltv.php/"},  // one suffix at most
      {"http://panel/PLAYER_API.PHP", "http://panel/PLAYER_API.PHP/"},     // case-sensitive
      {"http://panel/player_api.php?x=1", "http://panel/player_api.php?x=1/"},
      {"player_api.php", ""},
      {"", ""},
      {" http://panel ", " http://panel /"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed input names the row that
  // failed.
  for (const auto& c : cases) EXPECT_EQ(normalize_server_url(c.in), c.out) << c.in;
}
