// Query values as the fake panel reads them: a malformed escape is kept as
// text instead of ending the server's thread (and the test process) with an
// exception.
#include "support/fake_catalog_server.h"

#include <gtest/gtest.h>

namespace {

TEST(FakeCatalogServerQuery, DecodesEscapesAndKeepsMalformedOnesAsText) {
  const struct {
    const char* target;
    const char* name;
    const char* value;
  } cases[] = {
      {"/player_api.php?username=a%40b&password=x+y", "username", "a@b"},
      {"/player_api.php?username=a%40b&password=x+y", "password", "x y"},
      {"/player_api.php?action=get_series", "username", ""},
      {"/player_api.php?password=%zz%4", "password", "%zz%4"},
      {"/player_api.php?password=%", "password", "%"},
      {"/plain", "action", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing_support::query_value(c.target, c.name), c.value) << c.target;
  }
}

}  // namespace
