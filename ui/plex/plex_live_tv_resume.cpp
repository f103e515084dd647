// Starting a Plex live channel again from the channel history: the saved
// URL's session ended with the last playback, so the channel is found on its
// server and tuned afresh.
#include <algorithm>

#include <QPointer>

#include "navigator/navigator.h"
#include "plex/plex_live_tv_playback.h"
#include "plex/plex_poc_page.h"
#include "plex/plex_service.h"
#include "state/globals.h"
#include "state/playback_service.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

// A position past the end, an empty piece and the literal text "null" all count as absent, so
// "plex|null|null" yields neither a key nor an identifier.
std::optional<QString> part(const QStringList& parts, int i) {
  if (parts.size() <= i || parts[i].isEmpty() || parts[i] == QLatin1String("null")) return std::nullopt;
  return parts[i];
}

// Fails only on an empty server list or when the fetch itself fails. A wanted id that no server
// carries is not an error: the first server in the list is used, so the result can differ from the
// server the entry names.
plex::Future<plex::PlexServer> resolveServer(const std::shared_ptr<PlexService>& service,
                                             const std::optional<QString>& serverId) {
  return plex::chain(service->repository().fetchServers(), [service, serverId](const QList<plex::PlexServer>& servers) {
    if (servers.isEmpty())
      return plex::Future<plex::PlexServer>::failed({plex::FutureError::Kind::Failed, "No Plex servers configured"});
    // The entry's own server id comes first, then the last used one. With neither, the text is
    // empty and the search below is skipped.
    const QString wanted = serverId.value_or(service->getLastServerId().value_or(QString()));
    if (!wanted.isEmpty()) {
      for (const plex::PlexServer& s : servers)
        if (s.clientIdentifier == wanted) return plex::Future<plex::PlexServer>::ready(s);
    }
    return plex::Future<plex::PlexServer>::ready(servers.first());
  });
}

// A saved address counts only while the server still lists it. If it is gone or was never saved,
// the ranking in autoConnection decides, and the result is empty only for a server without
// connections.
std::optional<plex::PlexConnection> preferredConnection(const PlexService& service, const plex::PlexServer& server) {
  const std::optional<QString> saved = service.getSavedConnectionUri(server.clientIdentifier);
  if (saved && !saved->isEmpty()) {
    for (const plex::PlexConnection& c : server.connections)
      if (c.uriText() == *saved) return c;
  }
  return PlexLiveTvPlaybackController::autoConnection(server);
}

}  // namespace

PlexLiveTvPlaybackController::HistoryMetadata PlexLiveTvPlaybackController::extractHistoryMetadata(
    const catalog::XChannel& channel) {
  HistoryMetadata out;
  // The category reads as kind, server and tuner. "plex_live|srv-1|dvr-1" gives srv-1 and dvr-1,
  // while "plex_live||" leaves both unset because empty pieces are skipped.
  const QStringList category = channel.categoryId.split(QLatin1Char('|'));
  if (category.size() >= 2 && !category[1].isEmpty()) out.serverId = category[1];
  if (category.size() >= 3 && !category[2].isEmpty()) out.dvrId = category[2];
  const QStringList guide = channel.epgChannelId.split(QLatin1Char('|'));
  // The guide id is used only when its first piece is exactly "plex". For "other|k2|c2" both later
  // pieces are ignored and the channel's name becomes the identifier below.
  if (!channel.epgChannelId.isEmpty() && guide.first() == QLatin1String("plex")) {
    out.channelKey = part(guide, 1);
    out.channelIdentifier = part(guide, 2).value_or(QString());
  }
  // The identifier is a plain string, not an optional, so the name fills in when the guide id gave
  // none. matchHistoryChannel and the tune call can then use it without a further check.
  if (out.channelIdentifier.isEmpty()) out.channelIdentifier = channel.name;
  return out;
}

std::optional<plex::PlexConnection> PlexLiveTvPlaybackController::autoConnection(const plex::PlexServer& server) {
  using Rule = std::function<bool(const plex::PlexConnection&)>;
  // Listed from most to least wanted: local, then direct remote, then relay, with the secure form
  // first within each pair. A plain local connection therefore beats a secure remote one.
  const Rule rules[] = {
      [](const plex::PlexConnection& c) { return c.local && c.isSecure(); },
      [](const plex::PlexConnection& c) { return c.local; },
      [](const plex::PlexConnection& c) { return !c.local && !c.relay && c.isSecure(); },
      [](const plex::PlexConnection& c) { return !c.local && !c.relay; },
      [](const plex::PlexConnection& c) { return c.relay && c.isSecure(); },
      [](const plex::PlexConnection& c) { return c.relay; },
  };
  // Rules form the outer loop, so a better rule wins wherever its connection stands in the list;
  // list order only settles ties within one rule. For http relay, https relay, http remote, http
  // local, the first rule finds nothing and the second returns the last entry.
  for (const Rule& rule : rules) {
    for (const plex::PlexConnection& c : server.connections)
      if (rule(c)) return c;
  }
  if (server.connections.isEmpty()) return std::nullopt;
  return server.connections.first();
}

// One pass tests both key and identifier on each channel, so the earliest channel matching either
// way is returned, even if a later one matches by key. It never reports a miss: when nothing
// matches, it builds a channel from the entry's own values, and the caller has to check whether
// the result was really listed.
plex::PlexChannel PlexLiveTvPlaybackController::matchHistoryChannel(const QString& channelIdentifier,
                                                                    const std::optional<QString>& channelKey,
                                                                    const QList<plex::PlexChannel>& channels,
                                                                    const QString& name) {
  for (const plex::PlexChannel& c : channels) {
    if (channelKey && !channelKey->isEmpty() && c.key == channelKey) return c;
    if (c.channelIdentifier == channelIdentifier) return c;
  }
  // The built channel keeps the entry's key, if it has one, so it can still be tuned although the
  // server's list did not contain it.
  plex::PlexChannel made;
  made.id = made.channelIdentifier = channelIdentifier;
  made.number = channelIdentifier;
  made.title = name;
  made.callSign = name;
  made.key = channelKey;
  return made;
}

// Runs bootstrap, server, channel list, tune and play one after the other, each started from the
// answer of the one before. The returned future tells only true or false: errors reported by these
// steps end in a logged false instead of a failed future.
plex::Future<bool> PlexLiveTvPlaybackController::resumeFromHistoryChannel(const catalog::XChannel& channel,
                                                                          const std::optional<QString>& providerName) {
  // The prefix is tested rather than the whole text because the server and tuner may follow it.
  // Other entries are answered at once, before any service is started.
  if (!channel.categoryId.startsWith(QLatin1String("plex_live"))) {
    logI("[plex_history] Channel " + channel.name + " is not a Plex Live TV entry");
    return plex::Future<bool>::ready(false);
  }
  toolkit::WindowContext* window = &context_;
  const HistoryMetadata meta = extractHistoryMetadata(channel);
  const QString provider =
      providerName && !providerName->isEmpty() ? *providerName : QStringLiteral("Plex Live TV");
  plex::Promise<bool> result;
  // Handed to each stage below as its error handler. The copies share one promise, so whichever
  // stage fails answers the caller.
  auto fail = [result](const plex::FutureError& e) {
    logW("[plex_history] Failed to resume Plex Live TV channel: " + plex::errorText(e));
    result.complete(false);
  };
  const PlexEnvironment env = plexEnvironmentOf(context_);
  // The window's navigator lives as long as the window: answers after it
  // closed are dropped.
  QObject* guard = &context_.navigator();
  PlexService::bootstrap(env, env.clock ? *env.clock : context_.clock(), PlexServiceOptions::standard())
      .then(guard, [window, guard, meta, channel, provider, result, fail](const std::shared_ptr<PlexService>& service) {
        resolveServer(service, meta.serverId).then(guard, [window, guard, meta, channel, provider, result, fail,
                                                           service](const plex::PlexServer& found) {
          // Stored before the channels are listed, so the choice is kept even if tuning fails
          // later. resolveServer falls back to it for entries without a server id.
          service->saveLastServerId(found.clientIdentifier);
          plex::PlexServer server = found;
          // The copy made with the chosen connection is what the channel list, the tune and the
          // player receive. If the server has no connection to choose, it is passed on as found.
          if (const auto connection = preferredConnection(*service, found)) server = found.copyWith({*connection});
          service->repository().listLiveTvChannels(server, meta.dvrId, true).then(guard,
              [window, guard, meta, channel, provider, result, fail, service, server](const QList<plex::PlexChannel>& channels) {
                plex::PlexChannel match =
                    matchHistoryChannel(meta.channelIdentifier, meta.channelKey, channels, channel.name);
                // Tells a channel taken from the list from one that matchHistoryChannel built.
                // Identifier and key must both agree; two missing keys count as equal.
                const bool listed = std::any_of(channels.begin(), channels.end(), [&match](const plex::PlexChannel& c) {
                  return c.channelIdentifier == match.channelIdentifier && c.key == match.key;
                });
                // Stream ids of zero or below are not compared. If no listed channel has the id
                // either, the built channel stays in use.
                if (!listed) {
                  // An entry that names neither key nor identifier may still
                  // carry the channel's stream id.
                  for (const plex::PlexChannel& c : channels)
                    if (channel.streamId > 0 && liveStreamId(c) == channel.streamId) match = c;
                }
                const QString dvr = meta.dvrId.value_or(QString());
                // A channel without a key is tuned by its identifier. An entry holding only the
                // name "Radio" and matching no listed channel is thus tuned as "Radio".
                const QString key = match.key.value_or(match.channelIdentifier);
                service->repository().playLiveTvChannel(server, key, meta.dvrId).then(guard,
                    [window, match, dvr, provider, server, service, result, fail](const plex::PlexStream& stream) {
                      // These last handlers touch the promise and the log but not the window, so
                      // they are attached without a guard. True is reported only once play itself
                      // has finished successfully.
                      of(*window).play(match, dvr, provider, server, service, stream).then(nullptr,
                          [result](const plex::Done&) { result.complete(true); }, fail);
                    }, fail);
              }, fail);
        }, fail);
      }, fail);
  return result.future();
}

// Rebuilds a history entry from the saved playback state and hands it to resumeFromHistoryChannel,
// so a restart takes the same path as a pick from the history.
plex::Future<bool> restorePlexLivePlayback(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  const PlaybackService& playback = g.playbackService();
  std::optional<catalog::XChannel> channel;
  // Searches from the back of the history and stops at the first hit. The category is tested along
  // with the stream id, so an entry of another kind with the same number is not taken.
  for (auto it = g.channelHistory.crbegin(); it != g.channelHistory.crend() && !channel; ++it) {
    if (it->channel.categoryId.startsWith(QLatin1String("plex_live")) && it->channel.streamId == playback.streamId)
      channel = it->channel;
  }
  if (!channel) {
    // No history entry: the last used server's first tuner, by the
    // channel's identifier.
    catalog::XChannel named;
    named.name = playback.streamName;
    named.streamId = playback.streamId;
    named.streamIcon = playback.streamIcon;
    named.categoryId = QStringLiteral("plex_live");
    // The empty middle piece leaves the key unset: with "c2" saved, "plex||c2" is read back as no
    // key and identifier c2. If the saved id is empty too, the stream name set above becomes the
    // identifier.
    named.epgChannelId = "plex||" + playback.vodStreamId;
    channel = named;
  }
  logI("[plex_history] Restoring Plex Live TV channel " + channel->name);
  return PlexLiveTvPlaybackController::of(context).resumeFromHistoryChannel(*channel, playback.providerName);
}

}  // namespace app
