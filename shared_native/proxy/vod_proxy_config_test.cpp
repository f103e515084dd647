/*
 * Pins down which JSON values replace a default and which leave it standing, by parsing small
 * texts and comparing fields.
 */
#include "proxy/vod_proxy_config.h"

#include <gtest/gtest.h>

namespace vp {
namespace {

TEST(VodProxyConfigTest, KeysOfTheRightTypeOnlyReplaceDefaults) {
  // The last text puts a UTF-8 byte order mark before an empty object: it must parse like the
  // plain object, without throwing.
  for (const char* text : {"", "[1,2]", R"({"unknown":1})", "\xEF\xBB\xBF{}"}) {
    VodProxyConfig c = VodProxyConfig::parse(text);
    EXPECT_EQ(c.chunk_size, 4194304) << text;
    EXPECT_EQ(c.user_agent, "VodProxy/1.0") << text;
  }
  VodProxyConfig c = VodProxyConfig::parse(
      R"({"chunk_size":4194304.0,"max_http_retries":-1,"enable_parallel_fetch":1,"user_agent":"A/2",)"
      R"("global_max_bytes":18446744073709551615,"log_level":4294967297,"retry_on_410_gone":false,)"
      R"("db_path":"/tmp/c.db","read_ahead_bytes":"big"})");
  EXPECT_EQ(c.chunk_size, 4194304);
  EXPECT_EQ(c.max_http_retries, -1);
  EXPECT_FALSE(c.enable_parallel_fetch);
  EXPECT_EQ(c.user_agent, "A/2");
  // 2^64 - 1 does not fit int64, so simdjson types it as unsigned and read_int64 passes it over.
  EXPECT_EQ(c.global_max_bytes, 536870912);
  EXPECT_EQ(c.log_level, 1);  // low 32 bits
  EXPECT_FALSE(c.retry_on_410_gone);
  EXPECT_EQ(c.db_path, "/tmp/c.db");
  EXPECT_EQ(c.read_ahead_bytes, 33554432);
  EXPECT_EQ(VodProxyConfig::parse(R"({"chunk_size":0})").chunk_size, 4194304);
  EXPECT_THROW(VodProxyConfig::parse("{not json"), std::exception);
}

}  // namespace
}  // namespace vp
