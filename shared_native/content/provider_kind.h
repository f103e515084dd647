#pragma once
// The kinds of provider the catalogue syncs, and the one reading of a
// provider's stored or requested type text. Older rows and clients spell the
// Xtream kind "xstream": that spelling is read here and nowhere else. Pure
// functions; any thread.

#include <string>
#include <string_view>

namespace catalog::content {

enum class ProviderKind { kOther, kXtream, kM3u, kHdHomeRun };

// The type as the store keeps it: "xstream" becomes "xtream"; every other
// text stays as it is (compared exactly, case included).
std::string normalized_provider_type(std::string_view type);

// The kind of a type text after normalized_provider_type: "xtream", "m3u",
// "hdhomerun"; kOther for anything else.
ProviderKind provider_kind(std::string_view type);

}  // namespace catalog::content
