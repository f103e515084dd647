#pragma once
// XmltvStreamParser: reads an XMLTV guide of any size as it arrives, in
// pieces of any size, without holding the document or building its tree.
//
// feed() appends a piece (converted to valid UTF-8 from the guide's declared
// encoding) to `text` and cuts out every complete "channel" and "programme"
// element; what lies between them is dropped. Start tags are recognised
// without regard to case, and so are end tags. An element whose end tag has
// not come within kMaxOpenElementBytes is dropped and the scan resumes at
// the next start tag after its '<', so a broken element costs at most that
// much memory and loses nothing that follows it.
//
// Programmes go to `pending_programmes` (and, in collecting mode, to
// `programmes_by_channel` for the document finish() writes); channels to the
// registry `channels_by_id` (at most kMaxChannels ids, first registration
// wins) and to `channel_list`. The owner empties `pending_programmes`,
// `pending_bytes` and `channel_list` as it takes them.
//
// One thread at a time; the parser owns everything it holds.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/vyk_types.h"
#include "parsers/text_encoding.h"
#include "xmltv/guide_document.h"
#include "xmltv/time_window.h"
#include "xmltv/xmltv_records.h"

namespace catalog::xmltv {

inline constexpr size_t kMaxChannels = 100000;
inline constexpr size_t kMaxOpenElementBytes = 1 << 20;
inline constexpr size_t kCompactAfterBytes = 65536;

// Whether `candidate` is the start of `tag`, ignoring ASCII case.
bool is_tag_prefix(std::string_view candidate, std::string_view tag);

class XmltvStreamParser {
 public:
  explicit XmltvStreamParser(vyk_xmltv_document_cb callback = nullptr, void* user_data = nullptr);

  void feed(std::string_view chunk);
  void process_buffer();
  // Processes what is buffered; in collecting mode writes the document and
  // hands it to the callback. Answers the callback's result, 0 without a
  // callback or outside collecting mode, 1 when the document could not be
  // built or delivered. Empties nothing.
  int32_t finish();
  // Whether the text seen so far ends, but for white space, with the end tag
  // of the root "tv": false for a guide cut short or one that is not XMLTV.
  bool root_closed() const;

  bool register_channel(const std::string& id, const XmltvChannelInfo& info);
  bool register_programme_channel(const std::string& id);
  void add_programme(XmltvProgrammeRecord record, bool from_element_reader);
  // The bookkeeping of a programme already appended to pending_programmes.
  void note_programme(const XmltvProgrammeRecord& record, bool from_element_reader);

  vyk_xmltv_document_cb callback = nullptr;
  void* user_data = nullptr;
  std::string text;
  std::string scratch;
  ChannelMap channels_by_id;
  ProgrammeMap programmes_by_channel;
  bool collect_document = true;
  std::vector<XmltvChannelRecord> channel_list;
  std::vector<XmltvProgrammeRecord> pending_programmes;
  uint64_t pending_bytes = 0;
  uint64_t programme_count = 0;
  uint64_t dropped_open_elements = 0;
  int32_t hours_before = 0;
  int32_t hours_after = 0;
  int64_t now = 0;

 private:
  enum class Open { kNone, kProgramme, kChannel };

  TimeWindow window() const { return TimeWindow{now, hours_before, hours_after}; }
  // False when the scan must wait for more text.
  bool find_start_tag();
  bool close_element();
  void read_channel_cut(std::string_view cut);
  void tail_step();
  void compact();

  void keep_tail(size_t from);

  parsers::Utf8Transcoder transcoder_;
  std::string tail_;  // the last bytes of the transcoded text
  size_t scan_pos_ = 0;
  Open open_ = Open::kNone;
  size_t search_from_ = 0;
  std::string last_channel_id_;
  const XmltvChannelInfo* last_channel_entry_ = nullptr;
};

}  // namespace catalog::xmltv
