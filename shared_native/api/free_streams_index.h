#pragma once
// The free-streams catalogue: an index of community M3U playlists, read
// from the source named by CATALOG_FREE_STREAMS_INDEX (an http(s) URL or a
// local file), turned into the document the UI's free-streams pages read:
// one section per language, and "recommended" = the playlists of the
// asker's language or country.
//
// The index is a JSON array of playlist objects, or an object whose
// "playlists" member is that array, optionally with "languages" and
// "countries" objects mapping codes to display names. A playlist object has
// the text members "id", "fileName", "countryCode", "countryName",
// "displayTitle", "downloadUrl" and the text array "languageCodes"; an entry
// that lacks one of them, has one of another type, or whose downloadUrl is
// not http(s) is dropped (the playlist would be unusable or unsafe to open).
// Sections are ordered by language name; playlists keep the index's order.
//
// Nothing here invents a catalogue: no source, a source that fails, one that
// is larger than kMaxIndexBytes or is not such an index gives an error text
// and no document. Pure functions apart from `load_free_streams_index`,
// which blocks on the network or the file system; any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace catalog::http {
class HttpClient;
}

namespace catalog::api {

inline constexpr const char* kFreeStreamsIndexVariable = "CATALOG_FREE_STREAMS_INDEX";
inline constexpr int64_t kMaxIndexBytes = 8LL * 1024 * 1024;

struct FreeStreamsOutcome {
  std::optional<std::string> text;  // the index (load) or the document (build)
  std::string error;                // set when text is empty
  bool unreachable = false;         // no answer came from the source's host
};

// Reads the index from `source`: an http(s) URL through `client` (through
// its cache unless `force`, which fetches afresh), else a path or file: URL.
FreeStreamsOutcome load_free_streams_index(const std::string& source, http::HttpClient* client, bool force);

// One JSON text of the free-streams sources over http(s), through the core's
// client and cache, at most kMaxIndexBytes; `what` names it in the error.
// `unreachable` is set when the host gave no answer at all.
FreeStreamsOutcome fetch_free_streams_text(const std::string& url, http::HttpClient* client, bool force,
                                           const std::string& what);

// The document for an asker of language `lang` and region `country` (either
// may be empty), from the index text.
FreeStreamsOutcome build_free_streams_document(const std::string& index, const std::string& lang,
                                               const std::string& country);

}  // namespace catalog::api
