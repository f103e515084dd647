#pragma once
// The playlist parser behind the function table: M3U text in, one compact
// JSON document out:
//   {"channels":[{"id","name","url","logo","group","tvg_id","tvg_name",
//                 "extra_attributes":{...}}...],
//    "metadata":{"total_count":N,"groups":[...],"xmltv_urls":[...]}}
// "logo", "group", "tvg_id" and "tvg_name" are null when empty; "groups" lists
// each distinct non-empty group of a finished entry once (order undefined).
// Stateless and reentrant; throws only std::bad_alloc.

#include <string>
#include <string_view>

namespace catalog::parsers {

std::string parse_m3u_to_json(std::string_view text, std::string_view base_url);

}  // namespace catalog::parsers
