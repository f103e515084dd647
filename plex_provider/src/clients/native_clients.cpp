/*
 * Turns the core's Plex calls into futures of typed records for sign-in, browsing, live TV and
 * playback. A call copies what it needs, reads the token from the shared store, and then runs the
 * blocking core function and the parsing of its JSON on a worker. Two helpers set the policy for a
 * missing token or server address: withServer answers with a given empty value, withServerOrFail
 * with an error. An exception thrown on the worker becomes the failure of the returned future. The
 * live TV calls that work on one DVR first look it up again, within the same worker job.
 */
#include "clients/native_clients.h"

#include <algorithm>

#include "utils/plex_address.h"
#include "utils/plex_client_profile.h"
#include "utils/plex_json.h"
#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"

namespace plex {

using zenthra::Zenthra;

// Stops at the first entry that is not an object, so a list is taken whole or not at all: [{...},
// 3] throws, while [] gives an empty list.
QList<QJsonObject> objectsOf(const QJsonArray& list) {
  QList<QJsonObject> objects;
  for (const QJsonValue& value : list) {
    if (!value.isObject()) throw PlexFormatError(QStringLiteral("Expected a list of objects"));
    objects.append(value.toObject());
  }
  return objects;
}

namespace {

// Runs `call(token, base)` off the GUI thread when both are known, else
// gives `empty`.
template <typename T, typename Call>
Future<T> withServer(const std::shared_ptr<PlexTokenStore>& tokens, const PlexServer& server, T empty, Call call) {
  // Resolved before the token read, so the continuation holds its own copy and the caller's
  // `server` may be gone by then.
  const std::optional<QUrl> best = server.bestUri();
  return chain(tokens->read(), [best, empty, call](const std::optional<QString>& token) {
    // A missing token, an empty token and a server without an address all end here, before a
    // worker is used. Callers cannot tell this `empty` from a genuinely empty answer.
    if (!token || token->isEmpty() || !best) return Future<T>::ready(empty);
    const QString base = best->toString();
    // The token is copied into the closure because the reference passed to this continuation does
    // not last until the worker runs. `call` gets the token first and the base second.
    return zenthra::runOffGui([call, token = *token, base] { return call(token, base); });
  });
}

}  // namespace

Future<PlexPin> NativePlexAuthClient::createPin() {
  // The worker gets copies of the headers and the link page, so it does not touch this client,
  // which may be destroyed while the call runs.
  const PlexHeadersBuilder h = headers_;
  const QString linkPage = accountLinkPage();
  return zenthra::runOffGui([h, linkPage] {
    const auto answer = Zenthra::plexAuthBeginPinFlow(h.clientIdentifier, h.product, h.appVersion, h.deviceName);
    // Thrown on the worker, this reaches the caller as a failed future, not as an exception out of
    // createPin().
    if (!answer) throw std::runtime_error("Failed to create Plex PIN");
    return PlexPin::fromJson(*answer, linkPage);
  });
}

// One poll, not a loop: the caller repeats it until a token comes.
Future<std::optional<PlexToken>> NativePlexAuthClient::pollForToken(const QString& pinId) {
  const QString clientId = headers_.clientIdentifier;
  auto tokens = tokens_;
  // The return type is spelled out because the branches return different types, std::nullopt and
  // an optional text.
  Future<std::optional<QString>> polled = zenthra::runOffGui([clientId, pinId]() -> std::optional<QString> {
    const auto answer = Zenthra::plexAuthPollToken(clientId, pinId);
    // No answer from the core looks the same to the caller as a PIN that is not linked yet, so
    // polling can simply go on.
    if (!answer) return std::nullopt;
    return json::textOrAbsent(*answer, {"token"});
  });
  return chain(polled, [tokens](const std::optional<QString>& token) {
    if (!token) return Future<std::optional<PlexToken>>::ready(std::nullopt);
    // The token is handed out from the continuation of the write, so a caller that receives it can
    // go straight on to calls that read the store.
    return tokens->write(*token).map([token](const Done&) { return std::optional<PlexToken>(PlexToken{*token}); });
  });
}

// Needs only the token, not a server address, and so does its own check instead of using
// withServer.
Future<QList<PlexHomeUser>> NativePlexAuthClient::listHomeUsers() {
  const QString clientId = headers_.clientIdentifier;
  return chain(tokens_->read(), [clientId](const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return Future<QList<PlexHomeUser>>::ready({});
    return zenthra::runOffGui([clientId, token = *token] {
      QList<PlexHomeUser> users;
      // No answer gives an empty list, but an answer with an entry that is not an object fails the
      // future through objectsOf.
      if (const auto answer = Zenthra::plexAuthListHomeUsers(clientId, token)) {
        for (const QJsonObject& o : objectsOf(*answer)) users.append(PlexHomeUser::fromJson(o));
      }
      return users;
    });
  });
}

// Only the stored token is cleared; later calls through clients that share this store then find
// none.
Future<Done> NativePlexAuthClient::signOut() { return tokens_->clear(); }

// The source of the PlexServer values that the other calls take. It needs the token alone, since
// no server is known yet.
Future<QList<PlexServer>> NativePlexDirectoryClient::listResources() {
  const QString clientId = headers_.clientIdentifier;
  return chain(tokens_->read(), [clientId](const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return Future<QList<PlexServer>>::ready({});
    return zenthra::runOffGui([clientId, token = *token] {
      QList<PlexServer> servers;
      if (const auto answer = Zenthra::plexDiscoveryListResources(clientId, token)) {
        for (const QJsonObject& o : objectsOf(*answer)) servers.append(PlexServer::fromJson(o));
      }
      return servers;
    });
  });
}

Future<QList<PlexLibrarySection>> NativePlexDirectoryClient::listSections(const PlexServer& server) {
  return withServer<QList<PlexLibrarySection>>(tokens_, server, {}, [](const QString& token, const QString& base) {
    QList<PlexLibrarySection> sections;
    // The core takes the base first, the reverse of the order in which withServer passes the pair.
    // Both are QString, so a swap would still compile.
    if (const auto answer = Zenthra::plexLibraryListSections(base, token)) {
      for (const QJsonObject& o : objectsOf(*answer)) sections.append(PlexLibrarySection::fromJson(o));
    }
    return sections;
  });
}

namespace {
// `totalSize` is the number of items received and `size` the limit asked for: 3 hits with a limit
// of 50 give 3 and 50. listItems replaces the total when the server reports one.
PlexItemsPage pageOf(const QJsonArray& list, const PlexServer& server, int64_t limit) {
  PlexItemsPage page;
  for (const QJsonObject& o : objectsOf(list)) page.items.append(PlexItem::fromJson(o, server));
  page.totalSize = page.items.size();
  page.size = limit;
  return page;
}
}  // namespace

Future<PlexItemsPage> NativePlexDirectoryClient::listItems(const PlexServer& server, const QString& sectionId,
                                                           int64_t pageSize, int64_t start, const QJsonObject& filters) {
  QJsonObject query{{"sectionId", sectionId}, {"start", static_cast<qint64>(start)},
                    {"size", static_cast<qint64>(pageSize)}};
  // insert() replaces an existing key, so a filter named "start" wins over the argument of that
  // name. The order of these two steps decides that.
  for (auto it = filters.begin(); it != filters.end(); ++it) query.insert(it.key(), it.value());
  // The fallback page carries the requested page size too, so its `size` is the same as in a page
  // that was really fetched.
  return withServer<PlexItemsPage>(tokens_, server, PlexItemsPage::empty(pageSize),
                                   [server, query, pageSize](const QString& token, const QString& base) {
    const auto answer = Zenthra::plexLibraryListItems(base, token, query);
    if (!answer) return PlexItemsPage::empty(pageSize);
    const QJsonValue items = answer->value(QStringLiteral("items"));
    // A missing or null "items" counts as an empty page. Any other type has to be refused here,
    // because toArray() would quietly turn it into an empty array and hide the malformed answer.
    if (!items.isUndefined() && !items.isNull() && !items.isArray()) throw PlexFormatError(QStringLiteral("\"items\" must be a list"));
    PlexItemsPage page = pageOf(items.toArray(), server, pageSize);
    const QJsonValue total = answer->value(QStringLiteral("totalSize"));
    // The reported total covers more than this page: 50 items out of 1200 give 1200, which a
    // caller needs for paging. Without a number, the count from pageOf stands.
    if (total.isDouble()) page.totalSize = static_cast<int64_t>(total.toDouble());
    return page;
  });
}

Future<PlexItemsPage> NativePlexDirectoryClient::searchHubs(const PlexServer& server, const QString& query,
                                                            int32_t limit) {
  return withServer<PlexItemsPage>(tokens_, server, PlexItemsPage::empty(limit),
                                   [server, query, limit](const QString& token, const QString& base) {
    const auto answer = Zenthra::plexLibrarySearchHubs(base, token, query, limit);
    // The answer is a bare list with no total of its own, so the total of a search page is just
    // the number of hits returned.
    return answer ? pageOf(*answer, server, limit) : PlexItemsPage::empty(limit);
  });
}

Future<PlexItemsPage> NativePlexDirectoryClient::search(const PlexServer& server, const QString& query, int32_t limit) {
  return withServer<PlexItemsPage>(tokens_, server, PlexItemsPage::empty(limit),
                                   [server, query, limit](const QString& token, const QString& base) {
    const auto answer = Zenthra::plexLibrarySearch(base, token, query, limit);
    return answer ? pageOf(*answer, server, limit) : PlexItemsPage::empty(limit);
  });
}

// There is no sensible empty item, so every obstacle is an error here, unlike in the listings.
Future<PlexItem> NativePlexDirectoryClient::fetchDetails(const PlexServer& server, const QString& ratingKey) {
  const std::optional<QUrl> best = server.bestUri();
  return chain(tokens_->read(), [best, server, ratingKey](const std::optional<QString>& token) {
    // The token is checked first: when both token and address are missing, the caller sees "Not
    // authenticated".
    if (!token || token->isEmpty()) return failedWith<PlexItem>(QStringLiteral("Not authenticated"));
    if (!best) return failedWith<PlexItem>(QStringLiteral("Server unreachable"));
    // `best` is dereferenced while the closure is built, which is valid only after the check
    // above.
    return zenthra::runOffGui([base = best->toString(), token = *token, server, ratingKey] {
      const auto answer = Zenthra::plexLibraryFetchDetails(base, token, ratingKey);
      if (!answer) throw std::runtime_error("Failed to fetch details");
      return PlexItem::fromJson(*answer, server);
    });
  });
}

Future<QList<PlexItem>> NativePlexDirectoryClient::fetchChildren(const PlexServer& server, const QString& ratingKey) {
  return withServer<QList<PlexItem>>(tokens_, server, {}, [server, ratingKey](const QString& token, const QString& base) {
    QList<PlexItem> children;
    const auto answer = Zenthra::plexLibraryFetchChildren(base, token, ratingKey);
    if (!answer) return children;
    // An absent "items" is an undefined value, and toArray() makes an empty array of it, so such
    // an answer gives no children. An entry that is not an object still fails the call.
    for (const QJsonObject& o : objectsOf(answer->value(QStringLiteral("items")).toArray())) {
      children.append(PlexItem::fromJson(o, server));
    }
    return children;
  });
}

Future<QList<PlexDvr>> NativePlexLiveTvClient::listDvrs(const PlexServer& server) {
  return withServer<QList<PlexDvr>>(tokens_, server, {}, [](const QString& token, const QString& base) {
    QList<PlexDvr> dvrs;
    const auto answer = Zenthra::plexLivetvListDvrs(base, token);
    if (!answer) return dvrs;
    const QJsonObject m = PlexJson::mediaContainer(*answer);
    // Entries may come under any of these names. They are appended in this order, which decides
    // which DVR counts as the first; requireDvr walks the same names in the same order, so a
    // change here belongs there too.
    for (const char* key : {"Dvr", "DVR", "Device"}) {
      for (const QJsonObject& o : PlexJson::childList(m, QLatin1String(key))) {
        PlexDvr dvr = PlexDvr::fromJson(o);
        // Without an id a DVR could not be asked for later through `dvrId`.
        if (!dvr.id.isEmpty()) dvrs.append(dvr);
      }
    }
    return dvrs;
  });
}

namespace {

// The token and base of a call that must have both.
template <typename T, typename Call>
Future<T> withServerOrFail(const std::shared_ptr<PlexTokenStore>& tokens, const PlexServer& server, Call call) {
  // Differs from withServer in where `call` runs: here it runs in the continuation and returns a
  // future itself, so it has to move its blocking work to a worker with runOffGui.
  const std::optional<QUrl> best = server.bestUri();
  return chain(tokens->read(), [best, call](const std::optional<QString>& token) {
    if (!token || token->isEmpty()) return failedWith<T>(QStringLiteral("Not authenticated"));
    if (!best) return failedWith<T>(QStringLiteral("Server unreachable"));
    return call(*token, best->toString());
  });
}

// Runs on the worker: the DVR asked for, else the first.
PlexDvr requireDvr(const QString& token, const QString& base, const std::optional<QString>& dvrId) {
  // Makes its own blocking core call, so use it only inside a runOffGui job.
  QList<PlexDvr> dvrs;
  if (const auto answer = Zenthra::plexLivetvListDvrs(base, token)) {
    const QJsonObject m = PlexJson::mediaContainer(*answer);
    for (const char* key : {"Dvr", "DVR", "Device"}) {
      for (const QJsonObject& o : PlexJson::childList(m, QLatin1String(key))) {
        PlexDvr dvr = PlexDvr::fromJson(o);
        if (!dvr.id.isEmpty()) dvrs.append(dvr);
      }
    }
  }
  // No answer from the core and an answer without a usable DVR end in the same error.
  if (dvrs.isEmpty()) throw std::runtime_error("No DVRs available");
  // An unknown id is not an error: asking for "7" when only "1" and "2" exist gives "1", the same
  // as asking for none.
  if (dvrId) {
    for (const PlexDvr& d : dvrs)
      if (d.id == *dvrId) return d;
  }
  return dvrs.first();
}

}  // namespace

Future<QList<PlexChannel>> NativePlexLiveTvClient::listChannels(const PlexServer& server,
                                                                const std::optional<QString>& dvrId,
                                                                bool includeDisabled) {
  return withServerOrFail<QList<PlexChannel>>(tokens_, server, [dvrId, includeDisabled](const QString& token,
                                                                                         const QString& base) {
    // The strings come in by reference and are captured by value, since the job outlives this
    // lambda. The DVR lookup and the channel query run one after the other in that single job.
    return zenthra::runOffGui([token, base, dvrId, includeDisabled] {
      const PlexDvr dvr = requireDvr(token, base, dvrId);
      QList<PlexChannel> channels;
      // The DVR's key is preferred and its id stands in when it has none; playChannel picks the
      // same way.
      const auto answer = Zenthra::plexLivetvListChannels(base, token, dvr.key.value_or(dvr.id));
      if (!answer) return channels;
      const QJsonObject m = PlexJson::mediaContainer(*answer);
      for (const char* key : {"Channel", "Metadata"}) {
        for (const QJsonObject& o : PlexJson::childList(m, QLatin1String(key))) {
          PlexChannel channel = PlexChannel::fromJson(o);
          // Disabled channels are dropped here, after parsing, so the flag does not change what is
          // asked of the server.
          if (includeDisabled || channel.enabled) channels.append(channel);
        }
      }
      return channels;
    });
  });
}

Future<PlexStream> NativePlexLiveTvClient::playChannel(const PlexServer& server, const QString& channelKey,
                                                       const std::optional<QString>& dvrId) {
  return withServerOrFail<PlexStream>(tokens_, server, [channelKey, dvrId](const QString& token, const QString& base) {
    return zenthra::runOffGui([token, base, channelKey, dvrId] {
      const PlexDvr dvr = requireDvr(token, base, dvrId);
      const auto answer = Zenthra::plexLivetvTune(base, token, dvr.key.value_or(dvr.id), channelKey);
      if (!answer) throw std::runtime_error("Tune failed");
      const QJsonValue statusValue = answer->value(QStringLiteral("status"));
      // A missing or non-numeric status counts as 500, so an answer that does not state its
      // success is treated as a failure.
      const int status = statusValue.isDouble() ? statusValue.toInt() : 500;
      if (status < 200 || status > 299) {
        const QJsonValue error = answer->value(QStringLiteral("error"));
        // The server's own text is preferred. A 404 without one gives "Tune failed with status
        // 404".
        throw std::runtime_error(error.isString() ? error.toString().toStdString()
                                                  : "Tune failed with status " + std::to_string(status));
      }
      // A 2xx status alone is not enough: without a URL there is nothing to play.
      const std::optional<QString> url = json::textOrAbsent(*answer, {"stream_url"});
      if (!url) throw std::runtime_error("Failed to obtain stream URL from native tune");
      PlexStream stream;
      stream.streamUrl = QUrl(*url);
      stream.headers = plexLiveTvClientOverrides();
      // A missing session id does not fail the call; a fixed text takes its place, so it does not
      // tell two such streams apart.
      stream.playbackSessionId =
          json::textOrAbsent(*answer, {"playback_session_id"}).value_or(QStringLiteral("native-session"));
      return stream;
    });
  });
}

Future<QList<PlexProgram>> NativePlexLiveTvClient::getChannelGuide(const PlexServer& server, const QString& guideKey,
                                                                   const QDate& date,
                                                                   const std::optional<QString>& dvrId) {
  // Formatted before the hop to the worker, from the date's own year, month and day, so no time
  // zone can shift it.
  const QString day = date.toString(QStringLiteral("yyyy-MM-dd"));
  return withServerOrFail<QList<PlexProgram>>(tokens_, server, [guideKey, day, dvrId](const QString& token,
                                                                                      const QString& base) {
    return zenthra::runOffGui([token, base, guideKey, day, dvrId] {
      const PlexDvr dvr = requireDvr(token, base, dvrId);
      // Falls back from the guide identifier to the key and then to the id, one step more than the
      // channel calls use.
      const QString guide = dvr.epgIdentifier.value_or(dvr.key.value_or(dvr.id));
      QList<PlexProgram> programs;
      const auto answer = Zenthra::plexLivetvGetChannelGuide(base, token, guide, guideKey, day);
      if (!answer) return programs;
      const QJsonObject m = PlexJson::mediaContainer(*answer);
      for (const char* key : {"Program", "Metadata", "Video"}) {
        for (const QJsonObject& o : PlexJson::childList(m, QLatin1String(key))) {
          PlexProgram program = PlexProgram::fromJson(o);
          // Drops programmes without a channel and those whose end is not after their start, so a
          // zero-length entry goes too and each one returned has a positive duration.
          if (!program.channelIdentifier.isEmpty() && program.end > program.start) programs.append(program);
        }
      }
      // Needed because the lists under the three names are appended one after another. The stable
      // sort keeps that order for programmes with the same start.
      std::stable_sort(programs.begin(), programs.end(),
                       [](const PlexProgram& a, const PlexProgram& b) { return a.start < b.start; });
      return programs;
    });
  });
}

Future<PlexPlayPlan> NativePlexPlaybackClient::planPlayback(const PlexItem& item) {
  // Only the key is copied out of the item; the server is used at once for its address.
  const QString ratingKey = item.ratingKey;
  return withServerOrFail<PlexPlayPlan>(tokens_, item.server, [ratingKey](const QString& token, const QString& base) {
    return zenthra::runOffGui([token, base, ratingKey] {
      // Fixed for every plan: try direct play first, and let the server transcode when that does
      // not work.
      const QJsonObject options{{"preferDirectPlay", true}, {"forceTranscode", false}, {"allowTranscode", true}};
      const auto answer = Zenthra::plexPlaybackPlan(base, token, ratingKey, options);
      if (!answer) throw std::runtime_error("Failed to plan playback");
      // The core can answer with an object that holds an error instead of a plan, so this is
      // checked before the object is read as one.
      const QJsonValue error = answer->value(QStringLiteral("error"));
      if (!error.isUndefined() && !error.isNull()) throw std::runtime_error(json::textOf(error).toStdString());
      return PlexPlayPlan::fromJson(*answer);
    });
  });
}

Future<Done> NativePlexPlaybackClient::updateTimeline(const PlexServer& server, const QString& ratingKey,
                                                      int64_t durationMs, int64_t positionMs, PlexTimelineState state) {
  // The state is turned into its name up front, so the worker captures just text and numbers.
  const QString name = plexTimelineStateName(state);
  return withServer<Done>(tokens_, server, Done{}, [ratingKey, durationMs, positionMs, name](const QString& token,
                                                                                            const QString& base) {
    // The position goes before the duration here, the reverse of this method's own parameters.
    // Both are int64_t, so a mix-up would compile.
    Zenthra::plexUserstateUpdateTimeline(base, token, ratingKey, name, positionMs, durationMs);
    // Done means that the attempt is over, not that the server took the update; the result is also
    // Done when there was no token or address.
    return Done{};
  });
}

// Shares the policy of updateTimeline: without token or address the call succeeds and sends
// nothing, so a missing sign-in does not disturb playback with an error.
Future<Done> NativePlexPlaybackClient::setWatched(const PlexServer& server, const QString& ratingKey) {
  return withServer<Done>(tokens_, server, Done{}, [ratingKey](const QString& token, const QString& base) {
    Zenthra::plexUserstateSetWatched(base, token, ratingKey);
    return Done{};
  });
}

}  // namespace plex
