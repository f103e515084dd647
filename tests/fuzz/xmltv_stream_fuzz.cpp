// The streaming guide reader: a guide fed whole and in pieces of any size
// gives the same channels and programmes (texts decoded alike whatever the
// cut, the XML declaration included), and the document it writes is well
// formed. The whole-document reader gets the same text and must answer a
// document or its error.
#include <stdexcept>
#include <string>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "json_check.h"
#include "xmltv/document_reader.h"
#include "xmltv/stream_parser.h"

namespace {

using catalog::xmltv::XmltvStreamParser;

std::string field(std::string_view text) { return std::to_string(text.size()) + ":" + std::string(text); }

std::string describe(const XmltvStreamParser& parser) {
  std::string out;
  for (const auto& channel : parser.channel_list) {
    out += "C" + field(channel.id) + field(channel.info.name) + field(channel.info.icon) + "\n";
  }
  for (const auto& p : parser.pending_programmes) {
    out += "P" + field(p.channel) + std::to_string(p.start) + "/" + std::to_string(p.stop) + field(p.title) +
           field(p.description) + field(p.category) + field(p.icon) + field(p.episode) + "\n";
  }
  out += "count " + std::to_string(parser.programme_count) + " dropped " + std::to_string(parser.dropped_open_elements);
  return out;
}

std::string read_in(const std::vector<std::string_view>& pieces) {
  XmltvStreamParser parser;
  parser.collect_document = false;
  for (std::string_view piece : pieces) parser.feed(piece);
  parser.finish();
  return describe(parser);
}

}  // namespace

FUZZ_TARGET(xmltv_stream) {
  const std::string_view text = fuzzing::as_text(data, size);
  const std::string whole = read_in({text});
  FUZZ_CHECK(whole == read_in(fuzzing::split_pieces(text, 4096)));

  XmltvStreamParser collecting;
  std::string document;
  collecting.callback = [](const char* json, void* user_data) -> int32_t {
    *static_cast<std::string*>(user_data) = json ? json : "";
    return 0;
  };
  collecting.user_data = &document;
  collecting.feed(text);
  collecting.finish();
  if (!document.empty()) FUZZ_CHECK(fuzzing::is_valid_json(document));

  try {
    FUZZ_CHECK(fuzzing::is_valid_json(catalog::xmltv::parse_xmltv(text, "", 0, 0)));
  } catch (const std::runtime_error&) {
    // Not a guide: the reader says why.
  }
}
