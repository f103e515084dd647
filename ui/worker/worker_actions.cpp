/*
 * Routes a worker action to the code that serves it and turns the result into a QVariant.
 * serveAction() wraps the payload in a PayloadReader, handles store opening and the actions that
 * need no store itself, and passes the rest to one function each for history, guide, settings and
 * content. Those functions read the fields, fetch the store from the shared WorkerState and call
 * it. Calls that give nothing back are answered with true, a missing row with a null variant, and
 * failures leave as exceptions. Stores have to be opened by an init action before the actions that
 * use them.
 */
#include "worker/worker_actions.h"

#include <algorithm>
#include <limits>

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace app::worker {
namespace {

using A = NativeWorkerAction;

// The core takes 32-bit counts, numbers and flags; larger values saturate
// rather than wrap into another meaning.
int32_t narrow(int64_t value) {
  // For example 3000000000 becomes 2147483647, where a plain cast would give -1294967296.
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

QVariant list(const QJsonArray& rows) { return rows.toVariantList(); }
// No row gives an invalid QVariant, which isNullValue() counts as null, so a caller can tell it
// from a row without fields.
QVariant mapOrNull(const std::optional<QJsonObject>& row) { return row ? QVariant(row->toVariantMap()) : QVariant(); }
QVariant textOrNull(const std::optional<QString>& text) { return text ? QVariant(*text) : QVariant(); }
// int64_t is `long` on some platforms, a type QVariant has no constructor of its own for. The cast
// makes the answer a LongLong everywhere, and the tests check for that type.
QVariant integer(int64_t value) { return QVariant(static_cast<qlonglong>(value)); }
// The answer of actions whose store call returns nothing; it only says that nothing was thrown.
const QVariant kTrue(true);

// Each key may be absent or null here, and a caller that insists on a title has to check it
// itself. The values are handed over by position, so their order matters: all four have the same
// type and a swap would still compile.
zenthra::SeriesKeys seriesKeys(const PayloadReader& p) {
  return {p.optionalText("seriesTitle"), p.optionalText("seriesId"), p.optionalText("seriesImdbId"),
          p.optionalText("seriesTmdbId")};
}

// These two defaults, 12 hours back and 48 forward, are shared by the three XMLTV ingest actions.
int32_t hoursBack(const PayloadReader& p) { return narrow(p.integerOr("hoursBack", 12)); }
int32_t hoursForward(const PayloadReader& p) { return narrow(p.integerOr("hoursForward", 48)); }

// Reached only for actions inside the enum range tested in serveAction(). The throw at the end is
// what an action in that range without a case here runs into.
QVariant serveHistory(WorkerState& s, A action, const PayloadReader& p) {
  switch (action) {
    case A::historyAddChannel: {
      // Reading the fields in separate statements fixes the order of the checks, since the
      // arguments of a single call are evaluated in no set order. It also means that a bad payload
      // is reported before the store is fetched.
      const QString provider = p.text("providerName");
      // Despite its name this is read as text: "2" is accepted, the integer 2 raises a TypeError.
      const auto category = p.optionalText("catIndex");
      const QString channel = p.text("channelJson");
      return integer(s.history().addChannelJson(provider, category, channel));
    }
    case A::historyGetChannels: {
      const bool unique = p.booleanOr("unique", false);
      const auto provider = p.optionalText("providerName");
      const int32_t limit = narrow(p.integerOr("limit", 50));
      const int32_t offset = narrow(p.integerOr("offset", 0));
      return list(unique ? s.history().getUniqueChannels(limit, offset, provider)
                         : s.history().getChannels(limit, offset, provider));
    }
    case A::historyClearChannels:
      // A null provider is passed on as nullopt and does not restrict the clearing: the test adds
      // a channel for "p", clears with null and finds none left.
      return integer(s.history().clearChannels(p.optionalText("providerName")));
    case A::historyUpsertMovie: {
      const QString title = p.text("title");
      const auto imdb = p.optionalText("imdbId");
      const auto tmdb = p.optionalText("tmdbId");
      const QString provider = p.text("providerName");
      // -1 stands for a field that was not given, and the store then keeps what it has: an upsert
      // with only movieId 77 leaves an earlier progress of 2000 in place. Here "watched" is an
      // integer, so a boolean is refused, unlike in historyMarkMovieWatched.
      return integer(s.history().upsertMovie(title, imdb, tmdb, provider, p.integerOr("movieId", -1),
                                             narrow(p.integerOr("year", -1)), narrow(p.integerOr("watched", -1)),
                                             p.integerOr("progressMs", -1)));
    }
    case A::historyUpdateMovieProgress: {
      const QString title = p.text("title");
      const QString provider = p.text("providerName");
      // The progress has no default: leaving it out raises a TypeError instead of passing on the
      // -1 that the upsert uses for "not given".
      return integer(s.history().updateMovieProgress(title, provider, p.integer("progressMs")));
    }
    case A::historyMarkMovieWatched: {
      const QString title = p.text("title");
      const QString provider = p.text("providerName");
      return integer(s.history().markMovieWatched(title, provider, p.boolean("watched")));
    }
    case A::historyGetMovie:
      // All four keys are optional, so the movie can be looked up by title or by an outside id; no
      // match is answered with null.
      return mapOrNull(s.history().getMovie(p.optionalText("title"), p.optionalText("imdbId"),
                                            p.optionalText("tmdbId"), p.optionalText("providerName")));
    case A::historyUpsertEpisode: {
      // An upsert needs a title. text() raises when it is absent or null, while seriesKeys() alone
      // would let it through as nullopt, which the lookups below accept.
      const QString seriesTitle = p.text("seriesTitle");
      zenthra::SeriesKeys series = seriesKeys(p);
      series.title = seriesTitle;
      const int32_t season = narrow(p.integer("seasonNumber"));
      const int32_t episode = narrow(p.integer("episodeNumber"));
      const auto episodeTitle = p.optionalText("episodeTitle");
      const QString provider = p.text("providerName");
      // As for movies, -1 in these three fields means "not given".
      const int64_t episodeId = p.integerOr("episodeId", -1);
      const int32_t watched = narrow(p.integerOr("watched", -1));
      const int64_t progress = p.integerOr("progressMs", -1);
      // Both stores must be open, because the upsert also takes the content store. History is
      // fetched first, so with both closed it is the one asked first.
      zenthra::HistoryStore& history = s.history();
      return integer(history.upsertEpisode(s.content(), series, season, episode, episodeTitle, provider, episodeId,
                                           watched, progress));
    }
    case A::historyUpdateEpisodeProgress: {
      const QString seriesTitle = p.text("seriesTitle");
      const int32_t season = narrow(p.integer("seasonNumber"));
      const int32_t episode = narrow(p.integer("episodeNumber"));
      const QString provider = p.text("providerName");
      return integer(
          s.history().updateEpisodeProgress(seriesTitle, season, episode, provider, p.integer("progressMs")));
    }
    case A::historyMarkEpisodeWatched: {
      const QString seriesTitle = p.text("seriesTitle");
      const int32_t season = narrow(p.integer("seasonNumber"));
      const int32_t episode = narrow(p.integer("episodeNumber"));
      const QString provider = p.text("providerName");
      return integer(s.history().markEpisodeWatched(seriesTitle, season, episode, provider, p.boolean("watched")));
    }
    case A::historyGetEpisode: {
      // Unlike the upsert, the lookup does not insist on a title, but the season and episode
      // numbers are still required.
      const zenthra::SeriesKeys series = seriesKeys(p);
      const int32_t season = narrow(p.integer("seasonNumber"));
      const int32_t episode = narrow(p.integer("episodeNumber"));
      return mapOrNull(s.history().getEpisode(series, season, episode, p.optionalText("providerName")));
    }
    case A::historyGetSeriesEpisodes:
      return list(s.history().getSeriesEpisodes(seriesKeys(p), p.optionalText("providerName")));
    case A::historyGetResumeEpisode:
      return mapOrNull(s.history().getResumeEpisode(seriesKeys(p), p.optionalText("providerName")));
    case A::historyGetRecent:
      return list(s.history().getRecent(narrow(p.integerOr("limit", 50))));
    case A::historyClearAll:
      s.history().clearAll();
      return kTrue;
    case A::historyGetAllMovies:
      // The default limit is -1 here and in getAllEpisodes, not the 50 used for recent entries and
      // channels.
      return list(s.history().getAllMovies(narrow(p.integerOr("limit", -1)), narrow(p.integerOr("offset", 0))));
    case A::historyGetAllEpisodes:
      return list(s.history().getAllEpisodes(narrow(p.integerOr("limit", -1)), narrow(p.integerOr("offset", 0))));
    default:
      break;
  }
  throw zenthra::StateError(QStringLiteral("Unknown history action"));
}

// Takes what serveAction() has not routed elsewhere, including homerunAddDeviceAsProvider. Actions
// that differ only in the final call share a case and pick that call by testing the action again.
QVariant serveContent(WorkerState& s, A action, const PayloadReader& p) {
  switch (action) {
    case A::contentGetProviderId:
      return integer(s.content().getProviderId(p.text("providerName")));
    case A::contentSyncProviders: {
      const QString json = p.text("json");
      // The payload carries the provider list as JSON text, which is decoded here because the
      // store takes an array.
      s.content().syncProviders(zenthra::decodeArray(json));
      return kTrue;
    }
    case A::contentPruneProvider:
      s.content().pruneProvider(p.integer("providerId"));
      return kTrue;
    case A::contentFindSeriesIdByName: {
      const int64_t provider = p.integer("providerId");
      return textOrNull(s.content().findSeriesIdByName(provider, p.text("name")));
    }
    case A::contentAddFavorite: {
      const int64_t provider = p.integer("providerId");
      const QString type = p.text("type");
      const int64_t stream = p.integer("streamId");
      const QString name = p.text("name");
      const QString logo = p.text("logo");
      // addFavorite() takes the type before the stream id, while isFavorite() and removeFavorite()
      // take it after.
      s.content().addFavorite(provider, type, stream, name, logo);
      return kTrue;
    }
    case A::contentRemoveFavorite:
    case A::contentIsFavorite: {
      const int64_t provider = p.integer("providerId");
      const QString type = p.text("type");
      const int64_t stream = p.integer("streamId");
      if (action == A::contentIsFavorite) return QVariant(s.content().isFavorite(provider, stream, type));
      s.content().removeFavorite(provider, stream, type);
      return kTrue;
    }
    case A::contentSetCategoryHidden:
    case A::contentSetCategoryAdult: {
      // Both actions read the same fields except the flag, which is called "hidden" in one payload
      // and "isAdult" in the other. The same test then chooses the setter.
      const bool hidden = action == A::contentSetCategoryHidden;
      const int64_t provider = p.integer("providerId");
      const QString type = p.text("type");
      const QString name = p.text("name");
      const bool flag = p.boolean(hidden ? "hidden" : "isAdult");
      if (hidden) {
        s.content().setCategoryHidden(provider, type, name, flag);
      } else {
        s.content().setCategoryAdult(provider, type, name, flag);
      }
      return kTrue;
    }
    case A::contentSetItemHidden:
    case A::contentSetItemAdult: {
      const bool hidden = action == A::contentSetItemHidden;
      // The table is named by the caller as text, "channels" for instance, and handed to the store
      // as it is.
      const QString table = p.text("table");
      const int64_t provider = p.integer("providerId");
      const int64_t stream = p.integer("streamId");
      const bool flag = p.boolean(hidden ? "hidden" : "isAdult");
      if (hidden) {
        s.content().setItemHidden(table, provider, stream, flag);
      } else {
        s.content().setItemAdult(table, provider, stream, flag);
      }
      return kTrue;
    }
    case A::contentSetMetadata: {
      const QString key = p.text("key");
      s.content().setMetadata(key, p.text("value"));
      return kTrue;
    }
    case A::contentSetAdultRegex:
      s.content().setAdultRegex(p.text("pattern"));
      return kTrue;
    case A::contentSetProviderFilterAdult: {
      const int64_t provider = p.integer("providerId");
      s.content().setProviderFilterAdult(provider, p.boolean("filterAdult"));
      return kTrue;
    }
    case A::contentResetAllHiddenFlags:
      s.content().resetAllHiddenFlags();
      return kTrue;
    case A::contentListProviders:
      return list(s.content().listProviders());
    case A::contentGetFavorites:
      return list(s.content().getFavorites(p.text("type")));
    case A::contentGetEpgDataCoverage: {
      // Coverage compares two stores, so both must be open. With only the content store open the
      // action fails with the EPG store's "not open" error.
      zenthra::ContentStore& content = s.content();
      return content.getEpgDataCoverage(s.epg()).toVariantMap();
    }
    case A::homerunAddDeviceAsProvider: {
      const QString ip = p.text("ip");
      // The call goes straight to the core's function table, which takes the store as a raw
      // handle. Fetching it first means a content store that is not open raises before the native
      // text is made.
      void* content = s.content().handle();
      // A named local, so that the pointer from get() stays valid until the core call returns.
      zenthra::NativeText nativeIp(ip);
      // A device that cannot be added is answered with false, not with an error; the test sees
      // this for an address where nothing listens.
      return QVariant(zenthra::Zenthra::bindings().table().catalog_homerun_add_device_as_provider(nativeIp.get(),
                                                                                                   content));
    }
    default:
      break;
  }
  throw zenthra::StateError(QStringLiteral("Unknown content action"));
}

QVariant serveGuide(WorkerState& s, A action, const PayloadReader& p) {
  switch (action) {
    case A::epgIngestXmltv: {
      const QString path = p.text("xmltvPath");
      // This action always keeps existing guide data: false is passed and "clearExisting" in its
      // payload is not looked at. It also names its file "xmltvPath", where the next action uses
      // "filePath".
      s.epg().ingestXmltvFile(path, hoursBack(p), hoursForward(p), false);
      return kTrue;
    }
    case A::epgIngestXmltvFile: {
      const QString path = p.text("filePath");
      s.epg().ingestXmltvFile(path, hoursBack(p), hoursForward(p), p.booleanOr("clearExisting", false));
      return kTrue;
    }
    case A::epgIngestXmltvUrl: {
      const QString url = p.text("url");
      // The URL variant takes the clear flag before the hours, the file variant after them. Bool
      // and int32_t convert into each other, so a swapped order would compile without an error.
      s.epg().ingestXmltvUrl(url, p.booleanOr("clearExisting", false), hoursBack(p), hoursForward(p));
      return kTrue;
    }
    case A::epgPrune:
      // The cut-off has no default; leaving it out raises a TypeError before anything is pruned.
      return integer(s.epg().prune(p.integer("beforeSec")));
    case A::epgInsertEvent: {
      const QString channel = p.text("channelId");
      // Start and end must be real QDateTime values; a text such as "today" is refused, not
      // parsed.
      const QDateTime start = p.dateTime("start");
      const QDateTime end = p.dateTime("end");
      const QString title = p.text("title");
      s.epg().insertEvent(channel, start, end, title, p.optionalText("description"));
      return kTrue;
    }
    case A::epgRunRetentionPolicy: {
      // Retention has its own defaults, 24 hours back and 48 forward. The 24 is not the 12 that
      // ingest uses.
      const int32_t past = narrow(p.integerOr("defaultPastHours", 24));
      const int32_t future = narrow(p.integerOr("defaultFutureHours", 48));
      // The guide store is fetched before the content store, which the policy needs too, so a
      // closed guide store is reported first.
      zenthra::EpgStore& epg = s.epg();
      return integer(epg.runRetentionPolicy(s.content(), past, future));
    }
    case A::epgVacuum:
      s.epg().vacuum();
      return kTrue;
    case A::epgGetMeta:
      return s.epg().getMeta().toVariantMap();
    default:
      break;
  }
  throw zenthra::StateError(QStringLiteral("Unknown guide action"));
}

QVariant serveSettings(WorkerState& s, A action, const PayloadReader& p) {
  // The key is read once for all actions that have one, before any store is fetched.
  // settingsGetAllJson carries no key, and reading it there would raise a TypeError.
  const QString key = action == A::settingsGetAllJson ? QString() : p.text("key");
  switch (action) {
    case A::settingsGet:
      // A default that is absent or null is accepted and answered as an empty text when the key is
      // not stored.
      return s.settings().get(key, p.textOr("defaultValue", QString()));
    case A::settingsGetInt:
      return integer(s.settings().getInt(key, p.integerOr("defaultValue", 0)));
    case A::settingsGetBool:
      return QVariant(s.settings().getBool(key, p.booleanOr("defaultValue", false)));
    case A::settingsSet:
      // Each setter demands its own type: an integer sent to settingsSet raises a TypeError and is
      // not turned into text.
      s.settings().set(key, p.text("value"));
      return kTrue;
    case A::settingsSetInt:
      s.settings().setInt(key, p.integer("value"));
      return kTrue;
    case A::settingsSetBool:
      s.settings().setBool(key, p.boolean("value"));
      return kTrue;
    case A::settingsGetAllJson:
      return s.settings().getAllJson();
    default:
      break;
  }
  throw zenthra::StateError(QStringLiteral("Unknown settings action"));
}

}  // namespace

QVariant serveAction(WorkerState& state, NativeWorkerAction action, const NativeWorkerPayload& payload) {
  // The reader keeps only a reference to the payload, which the caller holds for the length of
  // this call.
  const PayloadReader p(payload);
  switch (action) {
    case A::initStores:
      state.initStores(p);
      return kTrue;
    case A::initHistoryStore:
      state.initHistoryStore(p);
      return kTrue;
    case A::homerunDiscover: {
      QVariantList addresses;
      // A timeout of the wrong type raises while the argument is read, so no discovery starts;
      // without one, 2000 ms is used.
      for (const QString& address : zenthra::Zenthra::homerunDiscover(narrow(p.integerOr("timeoutMs", 2000)))) {
        addresses.push_back(address);
      }
      return addresses;
    }
    case A::getNextEpisode: {
      // Works on the series JSON alone, so it can be answered before any store is open. Null means
      // that no episode follows.
      const QString series = p.text("seriesJson");
      const int32_t season = narrow(p.integer("currentSeason"));
      const int32_t episode = narrow(p.integer("currentEpisode"));
      return mapOrNull(zenthra::Zenthra::getNextEpisode(series, season, episode));
    }
    default:
      break;
  }
  const auto index = static_cast<int32_t>(action);
  // Relies on the history actions standing together in the enum, from historyAddChannel to
  // historyGetAllEpisodes. One added outside that range would fall through to serveContent() and
  // fail as an unknown content action; a foreign one placed inside it would fail as an unknown
  // history action.
  if (index >= static_cast<int32_t>(A::historyAddChannel) && index <= static_cast<int32_t>(A::historyGetAllEpisodes)) {
    return serveHistory(state, action, p);
  }
  // Guide and settings actions are listed by name, so their place in the enum does not matter. A
  // new one needs an entry here as well as a case in its serve function.
  switch (action) {
    case A::epgIngestXmltv:
    case A::epgPrune:
    case A::epgIngestXmltvFile:
    case A::epgIngestXmltvUrl:
    case A::epgInsertEvent:
    case A::epgRunRetentionPolicy:
    case A::epgVacuum:
    case A::epgGetMeta:
      return serveGuide(state, action, p);
    case A::settingsGet:
    case A::settingsGetInt:
    case A::settingsGetBool:
    case A::settingsSet:
    case A::settingsSetInt:
    case A::settingsSetBool:
    case A::settingsGetAllJson:
      return serveSettings(state, action, p);
    default:
      break;
  }
  // A number that is no action has an empty name and is stopped here; what remains is left to the
  // content store.
  if (actionName(action).isEmpty()) throw zenthra::StateError(QStringLiteral("Unknown worker action"));
  return serveContent(state, action, p);
}

}  // namespace app::worker
