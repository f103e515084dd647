// The three ways a guide enters the core (the document reader, the streaming
// parser fed whole or in pieces, and the guide store's streaming import)
// read one guide exactly as Python's XML parser and datetime read it: the
// same instants for every XMLTV time form, the same texts for every field.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <string>
#include <vector>

#include "epg/epg_test_fixture.h"
#include "frame/vyk_functions.h"
#include "testing/command_run.h"
#include "testing/test_files.h"
#include "xmltv/stream_parser.h"

namespace catalog::xmltv {
namespace {

using testing_support::ScopedTempDir;

// The independent reading: ElementTree for the texts, datetime with a fixed
// UTC offset for the times ("YYYYMMDDhhmm[ss]", optional blanks, "+hhmm").
constexpr const char* kReference = R"PY(
import re, sys, xml.etree.ElementTree as ET
from datetime import datetime, timedelta, timezone
def instant(text):
    digits, sign, hh, mm = re.fullmatch(r'(\d{12}|\d{14})\s*(?:([+-])(\d\d)(\d\d))?', text.strip()).groups()
    zone = timezone.utc
    if sign:
        zone = timezone((1 if sign == '+' else -1) * timedelta(hours=int(hh), minutes=int(mm)))
    fmt = '%Y%m%d%H%M%S' if len(digits) == 14 else '%Y%m%d%H%M'
    return int(datetime.strptime(digits, fmt).replace(tzinfo=zone).timestamp())
for p in ET.parse(sys.argv[1]).getroot().iter('programme'):
    title, desc = p.find('title'), p.find('desc')
    fields = [p.get('channel'), str(instant(p.get('start'))), str(instant(p.get('stop'))),
              title.text if title is not None and title.text else '',
              desc.text if desc is not None and desc.text else '']
    sys.stdout.write(repr(fields) + '\n')
)PY";

// Time forms as guides write them, each with a different zone.
constexpr const char* kTimes[] = {
    "20020224000000 +0100", "20020224000000+0100", "200202240000 +0100", "200202240000+0100",
    "200202240000 -0530",   "20020224000000 -0530", "200202240000",      "20020224000000",
    "202403151200   +0000", "202403151230 +1345",  " 202403151200 -0100 ",
};

// Texts the readers must decode the same way: references once, CDATA kept,
// line ends normalised, nothing trimmed.
constexpr const char* kTitles[] = {
    "Plain title",
    "News &amp; Weather",
    "&amp;lt;b&amp;gt; escaped twice",
    "Caf&#233; &#x41;&#66;",
    "<![CDATA[A & B <raw>]]>",
    "  padded  ",
    "AT&amp;T Sports",
    "quotes &quot;q&quot; &apos;a&apos;",
    "line one\r\nline two\rthree",
    "&#38;#39; stays one level",
    "Caf\xC3\xA9 direct",
};

std::string guide_text() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  const size_t n = sizeof kTimes / sizeof kTimes[0];
  for (size_t i = 0; i < n; ++i) {
    const std::string id = "c" + std::to_string(i);
    xml += "<channel id=\"" + id + "\"><display-name>" + id + "</display-name></channel>\n";
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string id = "c" + std::to_string(i);
    // Each programme's stop is the next case's form and zone in 2030, so
    // both attributes are read and every stop follows its start.
    std::string stop = kTimes[(i + 1) % n];
    stop.replace(stop.find_first_of("0123456789"), 4, "2030");
    xml += "<programme start=\"" + std::string(kTimes[i]) + "\" stop=\"" + stop + "\" channel=\"" +
           id + "\">\n  <title lang=\"en\">" + kTitles[i] + "</title>\n  <desc>" +
           kTitles[(i + 3) % (sizeof kTitles / sizeof kTitles[0])] + "</desc>\n</programme>\n";
  }
  return xml + "</tv>\n";
}

// One row per programme, in Python's repr of a list of texts, sorted.
std::string row(const std::string& channel, int64_t start, int64_t stop, const std::string& title,
                const std::string& desc) {
  // Python writes each text in single quotes unless it holds one.
  const auto quoted = [](const std::string& text) {
    const char q = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    for (unsigned char c : text) {
      if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c == static_cast<unsigned char>(q)) out += std::string("\\") + char(q);
      else out += char(c);
    }
    return out + q;
  };
  return "[" + quoted(channel) + ", " + quoted(std::to_string(start)) + ", " + quoted(std::to_string(stop)) + ", " +
         quoted(title) + ", " + quoted(desc) + "]";
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

class XmltvReaderAgreement : public epg_testing::EpgTest {
 protected:
  void SetUp() override {
    EpgTest::SetUp();
    guide_path_ = dir_.file("guide.xml");
    testing_support::write_file(guide_path_, guide_text());
    const std::string script = dir_.file("reference.py");
    testing_support::write_file(script, kReference);
    const auto reference = testing_support::run_command("(python3 " + script + " " + guide_path_ + " 2>&1)");
    ASSERT_EQ(reference.status, 0) << "python3 could not read the guide: " << reference.output;
    expected_ = sorted_lines(reference.output);
    ASSERT_EQ(expected_.size(), sizeof kTimes / sizeof kTimes[0]);
  }

  std::vector<std::string> streamed(size_t piece) {
    XmltvStreamParser parser;
    parser.collect_document = false;
    const std::string text = guide_text();
    for (size_t at = 0; at < text.size(); at += piece) parser.feed(std::string_view(text).substr(at, piece));
    parser.finish();
    std::string rows;
    for (const auto& p : parser.pending_programmes) {
      rows += row(p.event_channel, p.event_start, p.event_stop, p.title, p.description) + "\n";
    }
    return sorted_lines(rows);
  }

  ScopedTempDir dir_{"xmltv-agreement"};
  std::string guide_path_;
  std::vector<std::string> expected_;
};

TEST_F(XmltvReaderAgreement, EveryReaderGivesThePythonReading) {
  const std::string text = guide_text();
  char* json = zenthra_parse_xmltv(text.data(), static_cast<int32_t>(text.size()));
  ASSERT_NE(json, nullptr) << zenthra_get_last_error();
  simdjson::dom::parser dom;
  const std::string document(json);
  zenthra_free_string(json);
  simdjson::dom::element root;
  ASSERT_EQ(dom.parse(document).get(root), simdjson::SUCCESS);
  simdjson::dom::object programmes;
  ASSERT_EQ(root["programmes"].get(programmes), simdjson::SUCCESS);
  std::string rows;
  for (simdjson::dom::key_value_pair channel : programmes) {
    simdjson::dom::array list;
    ASSERT_EQ(channel.value.get(list), simdjson::SUCCESS);
    for (simdjson::dom::element p : list) {
      const auto text_of = [&](const char* name) {
        std::string_view text;
        return p[name].get(text) == simdjson::SUCCESS ? std::string(text) : std::string();
      };
      int64_t start = 0, stop = 0;
      ASSERT_EQ(p["start"].get(start), simdjson::SUCCESS);
      ASSERT_EQ(p["stop"].get(stop), simdjson::SUCCESS);
      rows += row(std::string(channel.key), start, stop, text_of("title"), text_of("description")) + "\n";
    }
  }
  EXPECT_EQ(sorted_lines(rows), expected_) << "document reader";

  for (size_t piece : {text.size(), size_t{7}, size_t{1}}) EXPECT_EQ(streamed(piece), expected_) << "piece " << piece;

  // The store keeps its texts trimmed; instants and the rest are the
  // streaming parser's, which matched the Python reading above.
  const auto trimmed = [](std::string text) {
    text.erase(0, text.find_first_not_of(" \t\n\r"));
    text.erase(text.find_last_not_of(" \t\n\r") + 1);
    return text;
  };
  std::vector<std::string> expected_in_store;
  rows.clear();
  {
    XmltvStreamParser parser;
    parser.collect_document = false;
    parser.feed(text);
    parser.finish();
    for (const auto& p : parser.pending_programmes) {
      rows += row(p.event_channel, p.event_start, p.event_stop, trimmed(p.title), trimmed(p.description)) + "\n";
    }
    expected_in_store = sorted_lines(rows);
  }
  store().ingest_xmltv_file_streaming(guide_path_, 0, 0, true);
  rows.clear();
  for (size_t i = 0; i < sizeof kTimes / sizeof kTimes[0]; ++i) {
    for (const auto& e : store().get_window("c" + std::to_string(i), 0, int64_t{1} << 40)) {
      rows += row(e.epg_channel_id, e.start_sec, e.end_sec, e.title, e.description) + "\n";
    }
  }
  EXPECT_EQ(sorted_lines(rows), expected_in_store) << "guide store import";
}

}  // namespace
}  // namespace catalog::xmltv
