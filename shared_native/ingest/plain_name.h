#pragma once
// The name of a channel, movie, series or category as the catalogue keeps
// it: without control characters (C0, DEL, C1), which draw as boxes, and
// without the bidirectional embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), whose scope runs on past the name into
// the text the UI draws beside it. Everything else stays, right-to-left
// letters included.

#include <string>
#include <string_view>

namespace catalog::content {

// `text` itself when it holds none of them; else the cleaned copy, kept in
// `scratch` (which must outlive the answer).
std::string_view plain_name(std::string_view text, std::string& scratch);

}  // namespace catalog::content
