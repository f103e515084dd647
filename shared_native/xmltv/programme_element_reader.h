#pragma once
// One cut "programme" element (from its '<' to the end of its end tag) into
// a record, or nothing when the element is dropped: no channel, no readable
// start, outside the window, or unreadable.
//
// The quick path takes "channel", "start" and "stop" from the start tag with
// plain searches and title and description with extract_element_text; when
// that reading is in doubt (a stop that does not parse, a channel id or a
// text that only the XML reader reads the same way as the document reader)
// the element is parsed whole with the XML reader instead, which the
// thread's timing record counts as a fallback. Both paths give the same
// texts. When the XML reader refuses the element too (a bare '<' in a text),
// the texts are read by the lenient rule (element_text.h) and the programme
// is kept: a bad character in a text never costs a programme. Only channel, start, stop, title, description and their event_*
// copies are filled. The element's bytes must be valid UTF-8. Uses the
// caller's `scratch` and keeps, per thread, the last stop time it read (a
// programme usually starts where the one before it stopped); that memo
// never changes an answer.

#include <optional>
#include <string>
#include <string_view>

#include "xmltv/time_window.h"
#include "xmltv/xmltv_records.h"

namespace catalog::xmltv {

std::optional<XmltvProgrammeRecord> read_programme_element(std::string_view element, const TimeWindow& window,
                                                           std::string& scratch);
// The same reading into `out`, a record as constructed (so that a caller can
// read straight into the place the record is kept); false when the element
// is dropped, `out` then unspecified.
bool read_programme_element_into(std::string_view element, const TimeWindow& window, std::string& scratch,
                                 XmltvProgrammeRecord& out);
std::optional<XmltvProgrammeRecord> read_programme_full_parse(std::string_view element, const TimeWindow& window);

// The wrapper that makes one cut element a document the XML reader accepts.
inline constexpr std::string_view kDocumentHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tv>";
inline constexpr std::string_view kDocumentTail = "</tv>";
std::string wrap_element(std::string_view element);

}  // namespace catalog::xmltv
