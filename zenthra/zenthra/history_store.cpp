/*
 * Wraps the core's watch history of channels, movies and episodes, with one table entry behind
 * each method. Optional texts travel as NativeText, so an absent value reaches the core as a null
 * pointer, and series lookups bundle their four keys in NativeSeries. Several episode calls also
 * need a content database handle: the reads take it from the store kept at construction, while
 * upsertEpisode takes it from its argument. Handles are fetched anew on each call, so closing
 * either store shows up at the next call that needs it.
 */
#include "zenthra/history_store.h"

#include "zenthra/content_store.h"
#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {
namespace {

const VykApi& api() { return Zenthra::bindings().table(); }

// The four series keys as native texts, absent ones as null pointers.
struct NativeSeries {
  // Callers keep this object in a named local, so that the pointers taken with get() stay valid
  // until the core call has returned.
  explicit NativeSeries(const SeriesKeys& keys)
      : title(keys.title), seriesId(keys.seriesId), imdbId(keys.imdbId), tmdbId(keys.tmdbId) {}
  NativeText title, seriesId, imdbId, tmdbId;
};

}  // namespace

// Initialization is sequenced before the open, which goes through the table. The content store is
// kept by reference and not owned: its handle is not read here, only when a series lookup needs
// it.
HistoryStore::HistoryStore(const QString& path, ContentStore& contentStore)
    : StoreFacade((Zenthra::ensureInitialized(),
               openStoreHandle(api().catalog_history_open, path, QStringLiteral("Failed to open History database: "))),
              QStringLiteral("HistoryStore has been closed"), [](void* h) { api().catalog_history_close(h); }),
      contentStore_(contentStore) {}

int32_t HistoryStore::addChannelJson(const QString& providerName, const OptText& categoryIndex,
                                     const QString& channelJson) {
  void* h = handle();
  NativeText p(providerName), c(categoryIndex), j(channelJson);
  return api().catalog_history_add_channel(h, p.get(), c.get(), j.get());
}

// The provider name comes last so that callers can leave it out, but the table entry takes it
// before limit and offset. With limit 50 and offset 100 and no provider, the core receives null,
// 50, 100.
QJsonArray HistoryStore::getChannels(int32_t limit, int32_t offset, const OptText& providerName) {
  void* h = handle();
  NativeText p(providerName);
  return takeArrayOrEmpty(api().catalog_history_get_channels(h, p.get(), limit, offset));
}

QJsonArray HistoryStore::getUniqueChannels(int32_t limit, int32_t offset, const OptText& providerName) {
  void* h = handle();
  NativeText p(providerName);
  return takeArrayOrEmpty(api().catalog_history_get_unique_channels(h, p.get(), limit, offset));
}

// Leaving out the provider name passes null to the core instead of a name, so an accidental
// omission is a different request, not an error raised here.
int32_t HistoryStore::clearChannels(const OptText& providerName) {
  void* h = handle();
  NativeText p(providerName);
  return api().catalog_history_clear_channels(h, p.get());
}

// Title and provider name are required, while either external id may be absent. watched is passed
// as the given number, unlike the bool of markMovieWatched.
int32_t HistoryStore::upsertMovie(const QString& title, const OptText& imdbId, const OptText& tmdbId,
                                  const QString& providerName, int64_t movieId, int32_t year, int32_t watched,
                                  int64_t progressMs) {
  void* h = handle();
  NativeText t(title), i(imdbId), m(tmdbId), p(providerName);
  return api().catalog_history_upsert_movie(h, t.get(), i.get(), m.get(), p.get(), movieId, year, watched,
                                            progressMs);
}

// The core gets only the title and provider name to find the movie by, with no external ids and no
// movieId.
int32_t HistoryStore::updateMovieProgress(const QString& title, const QString& providerName, int64_t progressMs) {
  void* h = handle();
  NativeText t(title), p(providerName);
  return api().catalog_history_update_movie_progress(h, t.get(), p.get(), progressMs);
}

int32_t HistoryStore::markMovieWatched(const QString& title, const QString& providerName, bool watched) {
  void* h = handle();
  NativeText t(title), p(providerName);
  return api().catalog_history_mark_movie_watched(h, t.get(), p.get(), watched);
}

// All four keys may be absent and are passed on as they are; nothing here demands that at least
// one is set. The result is optional, so callers must handle having no movie.
std::optional<QJsonObject> HistoryStore::getMovie(const OptText& title, const OptText& imdbId, const OptText& tmdbId,
                                                  const OptText& providerName) {
  void* h = handle();
  NativeText t(title), i(imdbId), m(tmdbId), p(providerName);
  return takeOptionalObject(api().catalog_history_get_movie(h, t.get(), i.get(), m.get(), p.get()));
}

QJsonArray HistoryStore::getAllMovies(int32_t limit, int32_t offset) {
  return takeArrayOrEmpty(api().catalog_history_get_all_movies(handle(), limit, offset));
}

// Uses the content store passed in, not contentStore_. If this object was built with store A and
// gets store B here, the write goes with B while getEpisode still looks up with A.
int32_t HistoryStore::upsertEpisode(const ContentStore& content, const SeriesKeys& series, int32_t season,
                                    int32_t episode, const OptText& episodeTitle, const QString& providerName,
                                    int64_t episodeId, int32_t watched, int64_t progressMs) {
  void* h = handle();
  void* c = content.handle();
  NativeSeries s(series);
  NativeText e(episodeTitle), p(providerName);
  return api().catalog_history_upsert_episode(h, c, s.title.get(), s.seriesId.get(), s.imdbId.get(), s.tmdbId.get(),
                                              season, episode, e.get(), p.get(), episodeId, watched, progressMs);
}

// Needs no content store, because the series is named by its title alone. The ids in SeriesKeys
// cannot be used for this update or for markEpisodeWatched.
int32_t HistoryStore::updateEpisodeProgress(const QString& seriesTitle, int32_t season, int32_t episode,
                                            const QString& providerName, int64_t progressMs) {
  void* h = handle();
  NativeText t(seriesTitle), p(providerName);
  return api().catalog_history_update_episode_progress(h, t.get(), season, episode, p.get(), progressMs);
}

int32_t HistoryStore::markEpisodeWatched(const QString& seriesTitle, int32_t season, int32_t episode,
                                         const QString& providerName, bool watched) {
  void* h = handle();
  NativeText t(seriesTitle), p(providerName);
  return api().catalog_history_mark_episode_watched(h, t.get(), season, episode, p.get(), watched);
}

std::optional<QJsonObject> HistoryStore::getEpisode(const SeriesKeys& series, int32_t season, int32_t episode,
                                                    const OptText& providerName) {
  // The history handle comes first and the content handle second, in this order for every episode
  // call that takes both. As both are void pointers, a swap would still compile.
  void* h = handle();
  void* c = contentStore_.handle();
  NativeSeries s(series);
  NativeText p(providerName);
  return takeOptionalObject(api().catalog_history_get_episode(h, c, s.title.get(), s.seriesId.get(), s.imdbId.get(),
                                                              s.tmdbId.get(), season, episode, p.get()));
}

// Takes the same keys as getEpisode but no season or episode number, and returns an array instead
// of an optional object.
QJsonArray HistoryStore::getSeriesEpisodes(const SeriesKeys& series, const OptText& providerName) {
  void* h = handle();
  void* c = contentStore_.handle();
  NativeSeries s(series);
  NativeText p(providerName);
  return takeArrayOrEmpty(api().catalog_history_get_series_episodes(h, c, s.title.get(), s.seriesId.get(),
                                                                    s.imdbId.get(), s.tmdbId.get(), p.get()));
}

// The choice of the episode is left to the core. The optional result means callers must be ready
// for none.
std::optional<QJsonObject> HistoryStore::getResumeEpisode(const SeriesKeys& series, const OptText& providerName) {
  void* h = handle();
  void* c = contentStore_.handle();
  NativeSeries s(series);
  NativeText p(providerName);
  return takeOptionalObject(api().catalog_history_get_resume_episode(h, c, s.title.get(), s.seriesId.get(),
                                                                     s.imdbId.get(), s.tmdbId.get(), p.get()));
}

QJsonArray HistoryStore::getAllEpisodes(int32_t limit, int32_t offset) {
  return takeArrayOrEmpty(api().catalog_history_get_all_episodes(handle(), limit, offset));
}

// There is no offset here, so a caller wanting older entries has to ask for a larger limit.
QJsonArray HistoryStore::getRecent(int32_t limit) {
  return takeArrayOrEmpty(api().catalog_history_get_recent(handle(), limit));
}

int32_t HistoryStore::clearAll() { return api().catalog_history_clear_all(handle()); }

}  // namespace zenthra
