// Table functions of the episode history.
#include "frame/vyk_functions.h"
#include "history/episode_history.h"
#include "history/series_progress.h"
#include "history/slot_support.h"

using namespace catalog::history;
using namespace catalog::history::slots;
using vyk::api::reporting;

namespace {

// Shared by the three functions that write an episode. Its text covers three arguments at once, so
// a caller learns that one of them was null but not which. The readers below answer with
// kStoreIsNull instead, because the store is the one argument they insist on.
constexpr const char* kEpisodeArgsNull = "Store, series_title, or provider_name is null";

// Gathers the raw arguments that name a series into one SeriesKeys, so that the writer and the
// readers turn null pointers into keys in the same way.
SeriesKeys series_keys(const char* series_title, const char* series_id, const char* imdb_id, const char* tmdb_id,
                       const char* provider_name) {
  // The values follow the declaration order of SeriesKeys, with the provider after the three ids.
  // The last one is taken from the pointers and not from the strings: "" counts as given and null
  // does not, a difference the copied strings no longer show. With title "Dark" and a null
  // provider the flag is false, so the content store is not asked for a series id, yet a row can
  // still match by one of the ids.
  return SeriesKeys{text(series_title), text(series_id),     text(imdb_id),
                    text(tmdb_id),      text(provider_name), series_title && provider_name};
}

}  // namespace

// Store, title and provider are required. The content store may be null, and so may the ids and
// the episode title, which pass through text() first.
extern "C" int32_t catalog_history_upsert_episode(void* history, void* content, const char* series_title,
                                                  const char* series_id, const char* imdb_id, const char* tmdb_id,
                                                  int32_t season, int32_t episode, const char* episode_title,
                                                  const char* provider_name, int64_t episode_id, int32_t watched,
                                                  int64_t progress_ms) {
  return reporting<int32_t>(-1, [&] {
    // Tests pointers only, so an empty title or provider gets through. It has to come before
    // as_store(), whose result is used as a reference to the store.
    if (!history || !series_title || !provider_name) return refuse(kEpisodeArgsNull, -1);
    // Values are given by position, so a change to the order of EpisodeWatch's members has to be
    // repeated here.
    EpisodeWatch watch{series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name),
                       season,
                       episode,
                       text(episode_title),
                       episode_id,
                       watched,
                       progress_ms};
    return upsert_episode(as_store(history), content, std::move(watch));
  });
}

// Title, season, episode and provider together are the unique key of episode_history, so they name
// at most one row. That is why this call takes neither series ids nor a content store.
extern "C" int32_t catalog_history_update_episode_progress(void* history, const char* series_title, int32_t season,
                                                           int32_t episode, const char* provider_name,
                                                           int64_t progress_ms) {
  return reporting<int32_t>(-1, [&] {
    if (!history || !series_title || !provider_name) return refuse(kEpisodeArgsNull, -1);
    return update_episode_progress(as_store(history), series_title, season, episode, provider_name, progress_ms);
  });
}

// Names its row by the same four values as the progress update. `watched` is a bool here but an
// int32_t in the upsert, and a foreign declaration of these functions has to keep the two apart.
extern "C" int32_t catalog_history_mark_episode_watched(void* history, const char* series_title, int32_t season,
                                                        int32_t episode, const char* provider_name, bool watched) {
  return reporting<int32_t>(-1, [&] {
    if (!history || !series_title || !provider_name) return refuse(kEpisodeArgsNull, -1);
    return mark_episode_watched(as_store(history), series_title, season, episode, provider_name, watched);
  });
}

// Season and episode stand before the provider here, while the next-unwatched call puts them after
// it.
extern "C" char* catalog_history_get_episode(void* history, void* content, const char* series_title,
                                             const char* series_id, const char* imdb_id, const char* tmdb_id,
                                             int32_t season, int32_t episode, const char* provider_name) {
  return reporting<char*>(nullptr, [&]() -> char* {
    // Title and provider are not checked, since a series id, IMDb id or TMDb id is enough to find
    // a row. The type is spelled out for refuse because nullptr alone is not a char*.
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_episode(as_store(history), content,
                                series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name), season,
                                episode));
  });
}

// An id matches rows of any provider, whereas a title counts only together with its provider. A
// call with just a TMDb id can therefore list episodes stored under several providers.
extern "C" char* catalog_history_get_series_episodes(void* history, void* content, const char* series_title,
                                                     const char* series_id, const char* imdb_id,
                                                     const char* tmdb_id, const char* provider_name) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_series_episodes(as_store(history), content,
                                        series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name)));
  });
}

// Not tied to a series, so it needs no keys and no content store. Limit and offset go on as given,
// without a range check at this level.
extern "C" char* catalog_history_get_all_episodes(void* history, int32_t limit, int32_t offset) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_all_episodes(as_store(history), limit, offset));
  });
}

extern "C" char* catalog_history_get_last_watched_episode(void* history, void* content, const char* series_title,
                                                          const char* series_id, const char* imdb_id,
                                                          const char* tmdb_id, const char* provider_name) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_last_watched_episode(as_store(history), content,
                                             series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name)));
  });
}

// Season and episode come last and give the position to go on from. Both are plain int32_t, so
// swapping them compiles without complaint.
extern "C" char* catalog_history_get_next_unwatched_episode(void* history, void* content, const char* series_title,
                                                            const char* series_id, const char* imdb_id,
                                                            const char* tmdb_id, const char* provider_name,
                                                            int32_t season, int32_t episode) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_next_unwatched_episode(
        as_store(history), content, series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name), season,
        episode));
  });
}

// Takes no season or episode: the series keys are all the search gets to choose from.
extern "C" char* catalog_history_get_resume_episode(void* history, void* content, const char* series_title,
                                                    const char* series_id, const char* imdb_id, const char* tmdb_id,
                                                    const char* provider_name) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(find_resume_episode(as_store(history), content,
                                        series_keys(series_title, series_id, imdb_id, tmdb_id, provider_name)));
  });
}
