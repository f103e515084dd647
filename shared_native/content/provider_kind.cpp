/*
 * Sorts type texts into kinds on the normalised form, so rows holding "xstream" and "xtream" both
 * give kXtream, while "XTREAM" matches nothing and gives kOther.
 */
#include "content/provider_kind.h"

namespace catalog::content {

std::string normalized_provider_type(std::string_view type) {
  return type == "xstream" ? std::string("xtream") : std::string(type);
}

ProviderKind provider_kind(std::string_view type) {
  const std::string normal = normalized_provider_type(type);
  if (normal == "xtream") return ProviderKind::kXtream;
  if (normal == "m3u") return ProviderKind::kM3u;
  if (normal == "hdhomerun") return ProviderKind::kHdHomeRun;
  return ProviderKind::kOther;
}

}  // namespace catalog::content
