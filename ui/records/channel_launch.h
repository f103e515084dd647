#pragma once
// One live channel as every place that starts it hands it to the launch:
// the provider that lists it (name, and the core's id once known), the
// category it was picked in, and the channel's own record with its ids, its
// guide id, its catch-up fields and its own address. Browse, search, the
// guide, the watch history, the live sheet's strip and Play, the web
// console and the restore at start all build one, so none of them loses the
// provider or the catch-up fields on the way; the window's playing state is
// written from it in one place (`writePlayingChannel`, state/playing_channel.h).
//
// A record without a provider name is a channel known only by itself: the
// launch finds where it lives first. Plain value.
#include <cstdint>
#include <optional>

#include <QString>

#include "records/catalog_summaries.h"
#include "records/xchannel.h"
#include "records/xstream.h"

namespace app {

struct ChannelLaunch {
  QString providerName;
  int64_t providerId = 0;  // the core's id of the provider; 0 until known
  QString categoryId;      // the key of the provider's channel map
  catalog::XChannel channel;
  std::optional<int64_t> channelIndex;  // its position in the category's list, when known

  bool knowsProvider() const { return !providerName.isEmpty(); }
  // The same channel of the same provider.
  bool sameChannel(const ChannelLaunch& other) const {
    return providerName == other.providerName && channel.streamId == other.channel.streamId;
  }
  // The live record of the playing item (`currentStream`).
  catalog::XStream liveStream() const;

  static ChannelLaunch fromHistory(const catalog::XChannelHistory& entry);
  // A channel of the core's answer, picked under `categoryKey`.
  static ChannelLaunch fromSummary(const catalog::ChannelSummaryDto& summary, const QString& categoryKey);
};

// The channel record of a core answer, catch-up fields included.
catalog::XChannel channelOfSummary(const catalog::ChannelSummaryDto& summary, const QString& categoryKey);


}  // namespace app
