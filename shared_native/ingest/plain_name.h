#pragma once
// The name of a channel, movie, series or category as the catalogue keeps
// it: without control characters (C0, DEL, C1), which draw as boxes, and
// without the bidirectional embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), whose scope runs on past the name into
// the text the UI draws beside it. Everything else stays, right-to-left
// letters included.

#include <cstddef>
#include <string>
#include <string_view>

namespace catalog::content {

// Names longer than a provider's may be are cut there: a list's megabyte
// name is no name anyone reads, and each is stored and served whole.
inline constexpr std::size_t kMaxCatalogueNameChars = 200;

// `text` itself when it holds none of them and is no longer than
// kMaxCatalogueNameChars; else the cleaned (and cut) copy, kept in `scratch`
// (which must outlive the answer).
std::string_view plain_name(std::string_view text, std::string& scratch);

// `text` without the bidirectional controls alone: for the names and texts
// callers store through the API, which refuses the other control
// characters instead of dropping them.
std::string without_bidi_controls(std::string_view text);

}  // namespace catalog::content
