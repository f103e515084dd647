#pragma once
// The free-streams catalogue used when no index is configured: the public
// community site that publishes one M3U playlist per country and per
// language, with a JSON list of its countries (name, code, languages, flag)
// and of its languages (name, code). The two lists are fetched through the
// core's HTTP client and cache and turned into the index format of
// free_streams_index.h: one playlist per country (in the languages the site
// gives for it) and one per language that some country speaks; the site
// lists every known language, most of which have no playlist behind them.
//
// The site names countries by ISO 3166-1 alpha-2 and languages by ISO
// 639-3, both lower case in its playlist addresses. Blocks on the network;
// any thread.

#include <string>

#include "api/free_streams_index.h"

namespace catalog::api {

inline constexpr const char* kFreeStreamsOriginVariable = "CATALOG_FREE_STREAMS_ORIGIN";
inline constexpr const char* kDefaultFreeStreamsOrigin = "https://iptv-org.github.io";

// The origin from CATALOG_FREE_STREAMS_ORIGIN, else the public site; without
// a closing slash.
std::string community_free_streams_origin();

// The index built from the lists under `origin` (through the cache unless
// `force`). A list that cannot be fetched because no answer came sets
// `unreachable`.
FreeStreamsOutcome load_community_free_streams_index(const std::string& origin, http::HttpClient* client, bool force);

// The site's three-letter code for a two-letter language code as locales
// give it ("de" -> "deu"); other codes come back lower-cased.
std::string community_language_code(const std::string& code);

}  // namespace catalog::api
