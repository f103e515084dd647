/*
 * Looks up a provider and turns its kind and a stream id into an upstream URL. An empty string
 * covers each handled failure, so callers cannot tell an unknown provider from a missing stream.
 */
#include "proxy/catalog_media_url.h"

#include "content/content_store.h"
#include "content/provider_kind.h"
#include "xtream/url_builders.h"

namespace vp {

std::string catalog_media_url(const std::string& db_path, const std::string& kind, int64_t provider_id,
                              int64_t stream_id) {
  catalog::content::ContentStore store(db_path, catalog::content::StoreLifetime::kShortLived);
  auto provider = store.get_provider(provider_id);
  if (!provider) return {};
  const auto kind_of_provider = catalog::content::provider_kind(provider->type);
  // Returns before `kind` is looked at, so movies and episodes are found the same way for this
  // provider.
  if (kind_of_provider == catalog::content::ProviderKind::kM3u) return store.get_channel_stream_url(provider_id, stream_id);
  if (kind_of_provider != catalog::content::ProviderKind::kXtream) return {};
  if (kind == "movie") {
    auto extension = store.get_vod_container_extension(provider_id, stream_id);
    if (!extension) return {};
    // A known row with an empty extension falls back to "mp4"; a missing value has already ended
    // the call.
    std::string chosen = extension->empty() ? "mp4" : *extension;
    return catalog::xtream::stream_url(provider->url, provider->username, provider->password, stream_id, "movie",
                                       chosen)
        .value_or("");
  }
  // Any kind other than "movie" arrives here, with stream_id taken as the episode id.
  return catalog::xtream::series_stream_url(provider->url, provider->username, provider->password, stream_id, "mp4")
      .value_or("");
}

std::string catalog_channel_url(const std::string& db_path, int64_t provider_id, int64_t channel_id) {
  // Checked first so that no store is opened on an empty path.
  if (db_path.empty()) return {};
  catalog::content::ContentStore store(db_path, catalog::content::StoreLifetime::kShortLived);
  return store.get_channel_stream_url(provider_id, channel_id);
}

}  // namespace vp
