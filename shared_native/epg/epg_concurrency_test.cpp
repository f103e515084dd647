/*
 * Checks the guide store during streamed imports: that a reader on another thread gets usable
 * answers while a file is imported through the same handle, and that the timing line on stderr
 * counts the work correctly. Both tests write a generated guide to a file and import it through
 * the function table; the last test covers the size format that the timing line uses.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "epg/epg_test_fixture.h"
#include "epg/import_timing.h"
#include "xmltv/xmltv_test_support.h"

namespace epg_testing {
namespace {

// The sync engine imports into the same handle that API workers and the UI
// read: readers on other threads must see consistent answers throughout.
TEST_F(EpgTest, ReadersOnOtherThreadsDuringAStreamedImport) {
  const std::string guide = xmltv_testing::generated_guide(40, 60, catalog::epg::unix_now() - 3600);
  const std::string file = path_ + ".guide.xml";
  std::ofstream(file, std::ios::binary) << guide;
  // Far below the 5000 and 50000 seen in the timing test, so that the 2400 programmes are flushed
  // and committed in many steps while the reader runs.
  store().flush_threshold = 50;
  store().commit_threshold = 200;

  std::atomic<bool> done{false};
  std::atomic<int> bad_answers{0};
  std::thread reader([&] {
    while (!done.load()) {
      const std::string now = take(table().catalog_epg_get_now_playing(handle_, nullptr, 0));
      const std::string window = take(table().catalog_epg_get_events(handle_, "ch3.tv", 0, 4102444800));
      const std::string ids = take(table().catalog_epg_list_channel_ids(handle_));
      const std::string found = take(table().catalog_epg_search(handle_, "friends", 5, 0));
      for (const std::string* answer : {&now, &window, &ids, &found}) {
        if (answer->empty() || answer->front() == '<') ++bad_answers;
      }
    }
  });
  for (int round = 0; round < 3; ++round) {
    // EXPECT rather than ASSERT: returning here would destroy a std::thread that is still
    // joinable, which ends the process.
    EXPECT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, file.c_str(), 0, 0, round == 1), 0)
        << table().zenthra_get_last_error();
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad_answers.load(), 0);
  // 40 channels of 60 programmes; three imports of the same guide must not add duplicates.
  EXPECT_EQ(one("SELECT COUNT(*) FROM events;"), "2400");
}

TEST_F(EpgTest, TimingLineOfAStreamedImport) {
  setenv("CATALOG_LOG_XMLTV_TIMING", "1", 1);
  std::string guide = xmltv_testing::generated_guide(10, 30, 1700000000);
  // One title that only the XML reader can read.
  guide.insert(guide.find("</tv>"),
               "<programme channel=\"x\" start=\"1700000000\"><title>One<?pi x?>Two</title></programme>");
  const std::string file = path_ + ".timed.xml";
  std::ofstream(file, std::ios::binary) << guide;
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(table().catalog_epg_ingest_xmltv_file(handle_, file.c_str(), 0, 0, false), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  // Rounded up to whole pieces of 65536 bytes: 65536 bytes are one feed call, 65537 are two.
  const size_t chunks = (guide.size() + 65535) / 65536;
  EXPECT_NE(log.find("XMLTV timing (ingest_xmltv_file_streaming): total="), std::string::npos) << log;
  // 10 channels of 30 programmes plus the inserted one are 301, below the flush threshold of 5000,
  // hence a single flush.
  EXPECT_NE(log.find(" compressed=0B decompressed=" + catalog::epg::format_bytes(guide.size()) +
                     " flush_th=5000 flush_bytes=8.00MB commit_th=50000 feed_calls=" + std::to_string(chunks) +
                     " flushes=1 programme_fallbacks=1 programmes_flushed=301 programmes_db=301"),
            std::string::npos)
      << log;
  unsetenv("CATALOG_LOG_XMLTV_TIMING");
}

TEST(FormatBytes, Units) {
  EXPECT_EQ(catalog::epg::format_bytes(0), "0B");
  EXPECT_EQ(catalog::epg::format_bytes(1023), "1023B");
  EXPECT_EQ(catalog::epg::format_bytes(1024), "1.00KB");
  EXPECT_EQ(catalog::epg::format_bytes(1536), "1.50KB");
  EXPECT_EQ(catalog::epg::format_bytes(8388608), "8.00MB");
  EXPECT_EQ(catalog::epg::format_bytes(1073741824), "1.00GB");
}

}  // namespace
}  // namespace epg_testing
