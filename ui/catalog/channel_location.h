#pragma once
// Where a live channel sits in the browse lists, so playback, the live TV
// history and the guide panel can jump to it.
//
// A channel is found by its provider and its stream id: two providers may
// use the same stream id for different channels. The catalogue API answers
// first (the provider's id from the core, then the channel's location); when
// it cannot or does not know the channel, the provider's cached channel lists
// are scanned. Without a provider name every provider is scanned, in the
// registry's order, and the first match wins.
//
// The client and service must outlive the call only until it returns; a
// service destroyed meanwhile gives none. GUI thread only.
#include <optional>

#include <QString>

#include "future/future.h"
#include "records/xchannel.h"

namespace app::catalog {

class CatalogApi;
class CatalogService;

struct ChannelLocation {
  QString providerName;
  QString categoryIndex;  // the key of the provider's channel map
  qint64 channelIndex = 0;
  bool operator==(const ChannelLocation&) const = default;
};

// The scan of the service's cached channel lists alone.
std::optional<ChannelLocation> findCachedChannelLocation(const CatalogService& service, const QString& providerName,
                                                         const XChannel& channel);

// `client` may be null (no catalogue client yet).
toolkit::Future<std::optional<ChannelLocation>> findChannelLocation(CatalogApi* client, CatalogService& service,
                                                                    const QString& providerName,
                                                                    const XChannel& channel);

}  // namespace app::catalog
