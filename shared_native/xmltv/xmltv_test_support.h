/*
 * Builds predictable guides as text, so that tests can work out the expected rows by hand.
 * generated_guide declares the channels first, then writes their programmes, with xmltv_stamp
 * turning each start and stop into a date. The same arguments give the same bytes.
 */
#pragma once
// Guides generated for the XMLTV and guide-store tests.

#include <cstdint>
#include <cstdio>
#include <string>

namespace xmltv_testing {

inline std::string xmltv_stamp(int64_t unix_seconds) {
  // The XMLTV date form "YYYYMMDDhhmmss +0000".
  const int64_t days = unix_seconds >= 0 ? unix_seconds / 86400 : (unix_seconds - 86399) / 86400;
  // Days were rounded down, so this stays within 0 to 86399 before 1970 too: -1 gives day -1 and
  // second 86399.
  int64_t secs = unix_seconds - days * 86400;
  // Counts days from 1 March of year 0. With years starting in March, the leap day comes last and
  // month lengths follow one formula.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March, so 10 and 11 become January and February, which belong to the next calendar
  // year. For 1700000000 mp is 8 and d is 14, giving "20231114221320 +0000".
  const int64_t m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2 ? 1 : 0;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld%02lld%02lld%02lld +0000", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  return buf;
}

// `channels` channels with `per_channel` hour-long programmes each from
// `first_start`, with entities, CDATA and an upper-case element mixed in.
inline std::string generated_guide(int channels, int per_channel, int64_t first_start) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- generated -->\n<tv generator-info-name=\"t\">\n";
  for (int c = 0; c < channels; ++c) {
    const std::string id = "ch" + std::to_string(c) + ".tv";
    xml += "<channel id=\"" + id + "\"><display-name lang=\"en\">Channel " + std::to_string(c) +
           "</display-name><icon src=\"http://127.0.0.1/" + id + ".png\"/></channel>\n";
  }
  for (int c = 0; c < channels; ++c) {
    const std::string id = "ch" + std::to_string(c) + ".tv";
    for (int p = 0; p < per_channel; ++p) {
      const int64_t start = first_start + int64_t{p} * 3600;
      const std::string n = std::to_string(c) + "-" + std::to_string(p);
      // Programmes 3, 10, 17 and so on are upper-case, have no description and put the channel
      // attribute first, so readers cannot rely on case or attribute order.
      if (p % 7 == 3) {
        xml += "<PROGRAMME channel=\"" + id + "\" start=\"" + xmltv_stamp(start) + "\" stop=\"" +
               xmltv_stamp(start + 3600) + "\"><TITLE>Upper " + n + "</TITLE></PROGRAMME>\n";
        continue;
      }
      xml += "<programme start=\"" + xmltv_stamp(start) + "\" stop=\"" + xmltv_stamp(start + 3600) + "\" channel=\"" +
             id + "\">\n  <title lang=\"en\">Show " + n + " &amp; friends</title>\n  <desc><![CDATA[About <" + n +
             ">]]> caf\xC3\xA9</desc>\n</programme>\n";
    }
  }
  xml += "</tv>\n";
  return xml;
}

}  // namespace xmltv_testing
