/*
 * Checks the time and episode-number readers against tables of inputs and expected results. Each
 * row goes through one call and is compared on its own, so a failure does not stop the rows after
 * it and prints the input that caused it.
 */
#include "xmltv/xmltv_time.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "xmltv/episode_number.h"

namespace catalog::xmltv {
namespace {

// Expected values computed independently with Python's datetime
// (datetime(..., tzinfo=...).timestamp()).
TEST(XmltvTime, DatesZonesAndEpochCounts) {
  // A zone is subtracted: noon at +0100 is 11:00 UTC, 3600 seconds below the 1710504000 of noon
  // UTC, and -0130 adds 5400. "+01" has too few digits to count as a zone. Eight digits alone give
  // 0, yet with a zone behind them they are a date. "not a time at all" is long enough to be read
  // as a date but yields month 0, hence 0.
  const struct {
    const char* text;
    int64_t expected;
  } cases[] = {
      {"20240315120000 +0100", 1710500400},
      {"20240315120000 -0130", 1710509400},
      {"20240315120000 UTC", 1710504000},
      {"20240315120000 +01", 1710504000},
      {"20240315120000", 1710504000},  // zone-less 14 digits: a date, not milliseconds
      {"202403151200", 1710504000},    // zone-less 12 digits: a date without seconds
      {"202403151200 +0100", 1710500400},  // 12 digits take their zone too
      {"202403151200+0100", 1710500400},
      {"202403151200 -0130", 1710509400},
      {"202403151200 UTC", 1710504000},
      {"20240315120000+0100", 1710500400},
      {"20020224 +0100", 1014505200},  // dates cut short after the day or the hour
      {"2002022412 -0500", 1014570000},
      {"  19991231235959 +0000\n", 946684799},
      {"20240231000000 +0000", 1709337600},  // 31 February carries into March
      {"19000101000000 +0000", -2208988800},
      {"1710504000", 1710504000},
      {"1710504000123", 1710504000},
      {"123456789", 123456789},
      {"12345678", 0},
      {"20241315120000 +0000", 0},
      {"20240300120000 +0000", 0},
      {"2024031512+0", 1710504000},  // a zone too short to read is UTC, as after 14 digits
      {"", 0},
      {"   ", 0},
      {"not a time at all", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_xmltv_time(c.text), c.expected) << c.text;
}

// Uses EXPECT because ASSERT needs a function returning void. After a failed load the test would
// go on with whatever the document holds.
std::string episode_of(const char* programme_xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_string(programme_xml));
  return parse_episode_num(doc.child("programme"));
}

TEST(XmltvEpisodeNumber, SystemsAndPieces) {
  // Numbers in xmltv_ns count from 0, so "0.4/12.0/1" is season 1, episode 5; the total after the
  // slash and the third part are ignored. A season without an episode gives nothing, and the next
  // xmltv_ns entry is tried. An empty onscreen entry, in contrast, settles the result as empty
  // although a usable entry follows.
  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {
      {R"(<programme><episode-num system="xmltv_ns">0.4/12.0/1</episode-num></programme>)", "S1E5"},
      {R"(<programme><episode-num system="xmltv_ns">.4.</episode-num></programme>)", "E5"},
      {R"(<programme><episode-num system="xmltv_ns"> 1 . 9 . </episode-num></programme>)", "S2E10"},
      {R"(<programme><episode-num system="xmltv_ns">2.</episode-num></programme>)", ""},
      {R"(<programme><episode-num system="xmltv_ns">2.x.</episode-num></programme>)", ""},
      {R"(<programme><episode-num system="xmltv_ns">5</episode-num></programme>)", ""},
      {R"(<programme><episode-num system="xmltv_ns">2.</episode-num>)"
       R"(<episode-num system="xmltv_ns">0.0.</episode-num></programme>)",
       "S1E1"},
      {R"(<programme><episode-num system="onscreen"></episode-num>)"
       R"(<episode-num system="xmltv_ns">0.4.</episode-num></programme>)",
       ""},
      {R"(<programme><episode-num system="onscreen">Ep. 7</episode-num></programme>)", "Ep. 7"},
      {R"(<programme><episode-num system="dd_progid">EP1</episode-num></programme>)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(episode_of(c.xml), c.expected) << c.xml;
}

}  // namespace
}  // namespace catalog::xmltv
