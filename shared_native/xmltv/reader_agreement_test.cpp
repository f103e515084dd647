// The three ways a guide enters the core (the document reader, the streaming
// parser fed whole or in pieces, its quick path beside its full parse, and
// the guide store's streaming import) read one guide exactly as Python's XML
// parser and datetime read it: the same instants for every XMLTV time form,
// the same texts for every field, with the guide text rule written out again
// over Python's tree.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "epg/epg_test_fixture.h"
#include "frame/vyk_functions.h"
#include "support/command_run.h"
#include "support/test_files.h"
#include "xmltv/programme_element_reader.h"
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
NAMED = {b'amp': b'&', b'lt': b'<', b'gt': b'>', b'quot': b'"', b'apos': b"'"}
def second_level(data):
    out, i = bytearray(), 0
    while i < len(data):
        semi = data.find(b';', i + 1) if data[i:i + 1] == b'&' else -1
        if 0 <= semi - i <= 16:
            name, value = data[i + 1:semi], None
            if name in NAMED:
                value = NAMED[name]
            else:
                m = re.fullmatch(rb'#([0-9]+)|#[xX]([0-9a-fA-F]+)', name)
                code = (int(m.group(1)) if m.group(1) else int(m.group(2), 16)) % 2**32 if m else 0
                if code:
                    value = ('\ufffd' if code > 0x10FFFF or 0xD800 <= code <= 0xDFFF else chr(code)).encode()
            if value is not None:
                out += value
                i = semi + 1
                continue
        out.append(data[i])
        i += 1
    return bytes(out)
def text_of(element):
    if element is None:
        return ''
    parts = ['']
    def brk():
        if not parts[0].endswith('\n'):
            parts[0] += '\n'
    def walk(el):
        parts[0] += el.text or ''
        for child in el:
            block = re.match(r'[A-Za-z]*', child.tag).group(0).lower() in ('br', 'p', 'div', 'li')
            if block: brk()
            walk(child)
            if block: brk()
            parts[0] += child.tail or ''
    walk(element)
    return second_level(parts[0].encode()).decode().strip(' \t\n\r')
for p in ET.parse(sys.argv[1]).getroot().iter('programme'):
    fields = [p.get('channel'), str(instant(p.get('start'))), str(instant(p.get('stop'))),
              text_of(p.find('title')), text_of(p.find('desc'))]
    sys.stdout.write(repr(fields) + '\n')
)PY";

// Time forms as guides write them, each with a different zone.
constexpr const char* kTimes[] = {
    "20020224000000 +0100", "20020224000000+0100", "200202240000 +0100", "200202240000+0100",
    "200202240000 -0530",   "20020224000000 -0530", "200202240000",      "20020224000000",
    "202403151200   +0000", "202403151230 +1345",  " 202403151200 -0100 ",
};

// Texts the readers must read the same way: references decoded, one further
// level of escaping undone, CDATA kept, line ends normalised, markup dropped
// with block elements as line breaks, the result trimmed.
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
    "&#38;#39; escaped twice",
    "Caf\xC3\xA9 direct",
    "\n    T  \n",
    "Line one<br/>Line two",
    "\n  <p>One</p>\n  <p>Two</p>\n",
    "A <b>bold</b> <i>word</i>",
    "<![CDATA[ ]]>",
    "a<!-- note > aside -->b<?pi x?>c",
    "<div class=\"x>y\"><li>first</li><LI>second</LI></div>",
};

// Taken from the array itself, so a form added above joins the cycle by itself. With 11 forms and
// 18 texts, programme 11 starts with form 0 again, and each form serves as a start at least once.
constexpr size_t kTimeForms = sizeof kTimes / sizeof kTimes[0];
// One programme per text; times cycle through the forms.
constexpr size_t kProgrammes = sizeof kTitles / sizeof kTitles[0];

// Builds a guide with one channel per programme, c0 to c17, so a row that differs points at a
// single text. The channels come first, each named by its own id.
std::string guide_text() {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  for (size_t i = 0; i < kProgrammes; ++i) {
    const std::string id = "c" + std::to_string(i);
    xml += "<channel id=\"" + id + "\"><display-name>" + id + "</display-name></channel>\n";
  }
  for (size_t i = 0; i < kProgrammes; ++i) {
    const std::string id = "c" + std::to_string(i);
    // Each programme's stop is the next case's form and zone in 2030, so
    // both attributes are read and every stop follows its start.
    std::string stop = kTimes[(i + 1) % kTimeForms];
    // The year is found by its first digit because the last form begins with a blank: "
    // 202403151200 -0100 " becomes " 203003151200 -0100 ". Replacing from position 0 would eat the
    // blank and leave a wrong year.
    stop.replace(stop.find_first_of("0123456789"), 4, "2030");
    // The description is the title list shifted by three, so programme 0 has text 0 as its title
    // and text 3 as its description. Every text is thus read once in each field.
    xml += "<programme start=\"" + std::string(kTimes[i % kTimeForms]) + "\" stop=\"" + stop + "\" channel=\"" +
           id + "\">\n  <title lang=\"en\">" + kTitles[i] + "</title>\n  <desc>" +
           kTitles[(i + 3) % kProgrammes] + "</desc>\n</programme>\n";
  }
  return xml + "</tv>\n";
}

// One row per programme, in Python's repr of a list of texts, sorted.
std::string row(const std::string& channel, int64_t start, int64_t stop, const std::string& title,
                const std::string& desc) {
  // Python writes each text in single quotes unless it holds one.
  const auto quoted = [](const std::string& text) {
    // Python turns to double quotes when a text holds an apostrophe and no double quote, as the
    // text that decodes to "' escaped twice" does. The text with both kinds stays in single quotes
    // and has its apostrophes escaped below.
    const char q = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    // Bytes of 0x80 and above pass through unchanged, since Python writes printable letters such
    // as é as they are. Python escapes other unprintable characters too, for example U+00A0 as
    // \xa0, which this loop does not copy, so texts for these tests must not contain them.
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
  // The instants are quoted like the texts because the script puts them through str() before it
  // takes the repr of the list.
  return "[" + quoted(channel) + ", " + quoted(std::to_string(start)) + ", " + quoted(std::to_string(stop)) + ", " +
         quoted(title) + ", " + quoted(desc) + "]";
}

// Makes results comparable whatever order a reader gives its programmes in. One line is one
// programme, since row() escapes line ends inside texts; repeated rows are kept, so a programme
// read twice shows up as a difference.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Empty lines are skipped and the last line needs no line end: "a\n\nb" gives "a" from 0 to 1,
  // nothing at 2, and "b" from 3 to the end of the text.
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Holds one function per reader, each turning that reader's result into sorted rows of the same
// form, and expect_every_reader_gives(), which compares them. A new reader joins by producing such
// rows and being compared there.
class XmltvReaderAgreement : public epg_testing::EpgTest {
 protected:
  // GoogleTest makes a new fixture object for each test, so each test gets its own directory and
  // writes the script into it before python_reading() can run it.
  void SetUp() override {
    EpgTest::SetUp();
    script_ = dir_.file("reference.py");
    testing_support::write_file(script_, kReference);
  }

  // Error output is merged into the result so that a failing script's traceback appears in the
  // message. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
  // function that returns a value.
  std::vector<std::string> python_reading(const std::string& path) {
    const auto reference = testing_support::run_command("(python3 " + script_ + " " + path + " 2>&1)");
    EXPECT_EQ(reference.status, 0) << "python3 could not read the guide: " << reference.output;
    return sorted_lines(reference.output);
  }

  // The document reader's programmes as rows, and its channel names.
  static std::vector<std::string> document_rows(const std::string& text, std::map<std::string, std::string>& names) {
    char* json = zenthra_parse_xmltv(text.data(), static_cast<int32_t>(text.size()));
    EXPECT_NE(json, nullptr) << zenthra_get_last_error();
    // EXPECT lets the function go on, so a null result has to leave here before it is made into a
    // string. The empty rows returned then fail the caller's comparison as well.
    if (!json) return {};
    simdjson::dom::parser dom;
    // The JSON is copied first because the C string is given back to the library on the next line.
    // The elements read below refer to storage held by the simdjson parser, which therefore has to
    // outlive them.
    const std::string document(json);
    zenthra_free_string(json);
    simdjson::dom::element root;
    EXPECT_EQ(dom.parse(document).get(root), simdjson::SUCCESS);
    simdjson::dom::object channels, programmes;
    EXPECT_EQ(root["channels"].get(channels), simdjson::SUCCESS);
    for (simdjson::dom::key_value_pair channel : channels) {
      std::string_view name;
      EXPECT_EQ(channel.value["name"].get(name), simdjson::SUCCESS);
      names[std::string(channel.key)] = std::string(name);
    }
    EXPECT_EQ(root["programmes"].get(programmes), simdjson::SUCCESS);
    std::string rows;
    for (simdjson::dom::key_value_pair channel : programmes) {
      simdjson::dom::array list;
      EXPECT_EQ(channel.value.get(list), simdjson::SUCCESS);
      for (simdjson::dom::element p : list) {
        // A missing text field counts as empty, just as the script gives an empty text for a
        // missing element. The start and stop have no such leeway and must be present as integers.
        const auto text_of = [&](const char* name) {
          std::string_view field;
          return p[name].get(field) == simdjson::SUCCESS ? std::string(field) : std::string();
        };
        int64_t start = 0, stop = 0;
        EXPECT_EQ(p["start"].get(start), simdjson::SUCCESS);
        EXPECT_EQ(p["stop"].get(stop), simdjson::SUCCESS);
        rows += row(std::string(channel.key), start, stop, text_of("title"), text_of("description")) + "\n";
      }
    }
    return sorted_lines(rows);
  }

  // Feeds the guide in pieces of `piece` bytes, the last one cut short by substr. For a text that
  // is not empty `piece` must be at least 1, or the loop would not advance.
  static std::vector<std::string> streamed_rows(const std::string& text, size_t piece,
                                                std::map<std::string, std::string>& names) {
    XmltvStreamParser parser;
    // Without collecting, finish() only processes what is still buffered and builds no document;
    // the rows come from the pending programmes, which nobody empties during the run.
    parser.collect_document = false;
    for (size_t at = 0; at < text.size(); at += piece) parser.feed(std::string_view(text).substr(at, piece));
    parser.finish();
    for (const auto& channel : parser.channel_list) names[channel.id] = channel.info.name;
    std::string rows;
    for (const auto& p : parser.pending_programmes) {
      rows += row(p.event_channel, p.event_start, p.event_stop, p.title, p.description) + "\n";
    }
    return sorted_lines(rows);
  }

  // The store is asked channel by channel, so `channels` must name each channel of the guide:
  // programmes of one left out would be missing from the rows. The upper bound of 2^40 seconds
  // lies tens of thousands of years ahead, well past the stops in 2030.
  std::vector<std::string> store_rows(const std::string& path, const std::vector<std::string>& channels) {
    store().ingest_xmltv_file_streaming(path, 0, 0, true);
    std::string rows;
    for (const std::string& id : channels) {
      for (const auto& e : store().get_window(id, 0, int64_t{1} << 40)) {
        rows += row(e.epg_channel_id, e.start_sec, e.end_sec, e.title, e.description) + "\n";
      }
    }
    return sorted_lines(rows);
  }

  // Every reader of the guide at `path` gives `expected`: Python's reading,
  // the document reader, the streaming parser whole and in pieces of 7 and 1
  // bytes, each programme's quick path beside its full parse, and the guide
  // store's streaming import.
  void expect_every_reader_gives(const std::string& path, const std::vector<std::string>& expected,
                                 const std::vector<std::string>& channels,
                                 const std::map<std::string, std::string>& expected_names = {}) {
    const std::string text = testing_support::read_file(path);
    // For the fixtures `expected` is written by hand, so this tests the script's own rule. For the
    // built guides `expected` came from the script, and this only repeats that reading.
    EXPECT_EQ(python_reading(path), expected) << "Python's reading";
    std::map<std::string, std::string> names;
    EXPECT_EQ(document_rows(text, names), expected) << "document reader";
    // Looking up an id the reader did not report adds an empty name, so a missing channel fails
    // here too. With no expected names nothing is checked.
    for (const auto& [id, name] : expected_names) EXPECT_EQ(names[id], name) << "document reader, channel " << id;
    // The programme start tag is matched on 10 bytes, so no piece of 7 holds it whole, and single
    // bytes make the parser wait at each place where a tag can be split.
    for (size_t piece : {text.size(), size_t{7}, size_t{1}}) {
      // Cleared so that a name found by an earlier run cannot stand in for one this run missed.
      names.clear();
      EXPECT_EQ(streamed_rows(text, piece, names), expected) << "streamed in pieces of " << piece;
      for (const auto& [id, name] : expected_names) EXPECT_EQ(names[id], name) << "streamed, channel " << id;
    }
    std::string scratch;
    // Cuts the elements out by plain search, which needs programme tags in lower case and an end
    // tag without blanks; 12 is the length of that end tag.
    for (size_t at = text.find("<programme"); at != std::string::npos; at = text.find("<programme", at + 1)) {
      const size_t end = text.find("</programme>", at) + 12;
      const std::string_view element = std::string_view(text).substr(at, end - at);
      // The scratch string is shared by all elements, as the stream parser shares its own, so
      // anything left over from one element would show in the texts of the next.
      const auto quick = read_programme_element(element, TimeWindow{}, scratch);
      const auto full = read_programme_full_parse(element, TimeWindow{});
      // ASSERT leaves the function before the results are dereferenced, which also skips the store
      // comparison below.
      ASSERT_TRUE(quick && full) << element;
      EXPECT_EQ(quick->title, full->title) << element;
      EXPECT_EQ(quick->description, full->description) << element;
    }
    EXPECT_EQ(store_rows(path, channels), expected) << "guide store import";
  }

  ScopedTempDir dir_{"xmltv-agreement"};
  std::string script_;
};

// The script supplies the expected rows, so this shows agreement with Python and not a
// hand-written result. The size check stops a reading that came back empty or as an error message
// from being taken as the standard.
TEST_F(XmltvReaderAgreement, EveryReaderGivesThePythonReading) {
  const std::string path = dir_.file("guide.xml");
  testing_support::write_file(path, guide_text());
  const std::vector<std::string> expected = python_reading(path);
  ASSERT_EQ(expected.size(), kProgrammes);
  std::vector<std::string> channels;
  // These ids must match the ones guide_text() writes, because store_rows() looks programmes up by
  // them.
  for (size_t i = 0; i < kProgrammes; ++i) channels.push_back("c" + std::to_string(i));
  expect_every_reader_gives(path, expected, channels);
}

// Texts made of every kind of content the rule knows, nested up to three
// deep, from a fixed seed: well formed, so Python can read them too.
std::string generated_text(std::mt19937& random, int depth) {
  // Neighbouring leaves can meet to form new cases. An ampersand followed by the twice-escaped
  // "less than" reads as "&&lt;" after XML decoding: the first ampersand starts no known reference
  // and stays, the second does, and the result is "&<".
  static const char* const kLeaves[] = {
      "A",         "  ",          "\n  ",          "\t",          "x y",          "\r\n",
      "&amp;",     "&lt;",        "&amp;lt;",      "&#233;",      "&amp;#65;",    "&quot;q&quot;",
      "&amp;amp;", "<![CDATA[ c&amp; ]]>", "<![CDATA[<p>]]>", "<!-- c > d -->", "<?pi x?>", "<br/>",
      "<BR />",    "<li/>",       "&#x20AC;",      "&amp;bogus;"};
  // "pre" begins like "p" but is not a block element, so a reader comparing only the first letter
  // would add line breaks. "P" and "Div" are block elements in spite of their upper case.
  static const char* const kElements[] = {"p", "div", "li", "b", "pre", "P", "Div", "i"};
  std::string text;
  const int parts = 1 + static_cast<int>(random() % 5);
  for (int i = 0; i < parts; ++i) {
    // Elements open at depths 0, 1 and 2, so at depth 3 there are only leaves and the recursion
    // ends. Above that, about one part in three is an element.
    if (depth < 3 && random() % 3 == 0) {
      const std::string name = kElements[random() % (sizeof kElements / sizeof kElements[0])];
      // The value holds a closing angle bracket, so a reader that ends the tag at the first one
      // would leave the rest of the attribute in the text.
      const char* attribute = random() % 4 == 0 ? " class=\"a>b\"" : "";
      text += "<" + name + attribute + ">" + generated_text(random, depth + 1) + "</" + name + ">";
    } else {
      text += kLeaves[random() % (sizeof kLeaves / sizeof kLeaves[0])];
    }
  }
  return text;
}

TEST_F(XmltvReaderAgreement, GeneratedMarkupReadsAlikeEverywhere) {
  std::mt19937 random(65);
  constexpr int kCount = 150;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
  std::vector<std::string> channels;
  for (int i = 0; i < kCount; ++i) {
    channels.push_back("g" + std::to_string(i));
    // Each programme lasts one minute, so its stop follows its start. Number 149 starts at 149 /
    // 60 = 2 hours and 29 minutes, "20240315022900 +0000", and stops at 02:30.
    const auto stamp = [](int minutes) {
      char text[32];
      std::snprintf(text, sizeof text, "20240315%02d%02d00 +0000", minutes / 60, minutes % 60);
      return std::string(text);
    };
    // No channel elements are written, so the readers learn these ids from the programmes alone
    // and no names are expected. C++ does not fix which of the two generated texts is drawn first,
    // which does no harm here because the script reads the very guide that was written.
    xml += "<programme start=\"" + stamp(i) + "\" stop=\"" + stamp(i + 1) + "\" channel=\"" + channels.back() +
           "\"><title>" + generated_text(random, 0) + "</title><desc>" + generated_text(random, 0) +
           "</desc></programme>\n";
  }
  const std::string path = dir_.file("generated.xml");
  testing_support::write_file(path, xml + "</tv>\n");
  const std::vector<std::string> expected = python_reading(path);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kCount));
  expect_every_reader_gives(path, expected, channels);
}

std::string fixture(const char* name) {
  return std::string(ZENTHRA_SOURCE_DIR) + "/shared_native/xmltv/testdata/" + name;
}

// The fixtures' programmes run half an hour each from 12:00 UTC on
// 2024-03-15 (1710460800 is its midnight).
std::string fixture_row(const char* channel, int slot, const std::string& title, const std::string& desc) {
  // Slot 2 starts at 1710460800 + 43200 + 3600 = 1710507600, which is 13:00 UTC, and stops 1800
  // seconds later.
  const int64_t start = 1710460800 + 12 * 3600 + slot * 1800;
  return row(channel, start, start + 1800, title, desc);
}

// Lets the expected rows be listed in the order of the guide while matching the order
// sorted_lines() gives.
std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Only the ends of a text are trimmed: the indentation after an inner line end and runs of blanks
// between words stay. A programme left with two empty texts, as in slot 3, is still a programme.
TEST_F(XmltvReaderAgreement, WhiteSpaceAroundTextsIsTrimmed) {
  const char* ws = "ws.example";
  expect_every_reader_gives(
      fixture("whitespace.xml"),
      sorted({
          fixture_row(ws, 0, "T", "A description on its own lines,\n      indented as generators write it."),
          fixture_row(ws, 1, "Invictus One", "Tab before, blanks after"),
          fixture_row(ws, 2, "T", "Inner   runs    stay"),
          fixture_row(ws, 3, "", ""),
          fixture_row(ws, 4, "Cdata padded", "Cdata on its own lines"),
      }),
      {ws}, {{ws, "Whitespace One"}});
}

// A block element breaks the line before and after itself unless the text already ends in one. In
// slot 2 the first paragraph's end adds a break after "One", the indentation brings its own line
// end and six blanks, and the second paragraph adds another break because the text now ends in a
// blank.
TEST_F(XmltvReaderAgreement, MarkupIsDroppedAndBlockElementsBreakLines) {
  const char* m = "markup.example";
  expect_every_reader_gives(
      fixture("markup.xml"),
      sorted({
          fixture_row(m, 0, "Line breaks", "Line one\nLine two\nLine three"),
          fixture_row(m, 1, "Paragraphs", "First paragraph.\nSecond paragraph."),
          // The indentation between two paragraphs is text of the guide's.
          fixture_row(m, 2, "Indented paragraphs", "One\n\n      \nTwo"),
          fixture_row(m, 3, "A bold choice", "Block\nitem one\nitem two"),
          fixture_row(m, 4, "News & Weather", "Tom & Jerry <3  \xC2\xA9 2024"),
          fixture_row(m, 5, "Q&A <live>", "<p>Escaped in CDATA</p> stays text"),
          fixture_row(m, 6, "Upper \ncase", "Beforeafter"),
      }),
      {m}, {{m, "Markup & More"}});
}

}  // namespace
}  // namespace catalog::xmltv
