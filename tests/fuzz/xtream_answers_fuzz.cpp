// The Xtream answer parsers (stream lists and detail answers): the first
// byte picks the parser, the rest is the panel's answer. An answer either
// fails with the parser's error or gives a well-formed document.
#include <stdexcept>

#include "fuzz_support.h"
#include "fuzz_target.h"
#include "json_check.h"
#include "parsers/xtream_details.h"
#include "parsers/xtream_lists.h"

FUZZ_TARGET(xtream_answers) {
  using namespace catalog::parsers;
  if (size < 1) return;
  const std::string_view answer = fuzzing::as_text(data + 1, size - 1);
  using Parser = catalog::util::HeapText (*)(std::string_view);
  constexpr Parser kParsers[] = {xtream_live_streams_json, xtream_vod_streams_json, xtream_series_json,
                                 xtream_series_info_json,  xtream_categories_json,  xtream_server_info_json,
                                 xtream_epg_json};
  const Parser parse = kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])];
  try {
    catalog::util::HeapText document = parse(answer);
    FUZZ_CHECK(fuzzing::is_valid_json(document.view()));
  } catch (const std::runtime_error&) {
    // A refused answer: its text is the caller's.
  }
}
