// Table functions of the movie history.
#include "frame/vyk_functions.h"
#include "history/movie_history.h"
#include "history/slot_support.h"

using namespace catalog::history;
using namespace catalog::history::slots;
using vyk::api::reporting;

namespace {
// Shared by the three writers, which makes their refusals read the same.
constexpr const char* kMovieArgsNull = "Store, title, or provider_name is null";
}  // namespace

// Only the store, title and provider are required. Null ids become empty text, which the upsert
// takes as "keep what is stored".
extern "C" int32_t catalog_history_upsert_movie(void* history, const char* title, const char* imdb_id,
                                                const char* tmdb_id, const char* provider_name, int64_t movie_id,
                                                int32_t year, int32_t watched, int64_t progress_ms) {
  return reporting<int32_t>(-1, [&] {
    // Must come before the record is built: constructing a std::string from a null pointer is
    // undefined.
    if (!history || !title || !provider_name) return refuse(kMovieArgsNull, -1);
    // Filled by position, so the values must stay in the order of MovieWatch's fields.
    return upsert_movie(as_store(history),
                        MovieWatch{title, text(imdb_id), text(tmdb_id), provider_name, movie_id, year, watched,
                                   progress_ms});
  });
}

// A result of 0 does not prove that a row changed, since a movie without a row also answers 0.
extern "C" int32_t catalog_history_update_movie_progress(void* history, const char* title,
                                                         const char* provider_name, int64_t progress_ms) {
  return reporting<int32_t>(-1, [&] {
    if (!history || !title || !provider_name) return refuse(kMovieArgsNull, -1);
    return update_movie_progress(as_store(history), title, provider_name, progress_ms);
  });
}

extern "C" int32_t catalog_history_mark_movie_watched(void* history, const char* title, const char* provider_name,
                                                      bool watched) {
  return reporting<int32_t>(-1, [&] {
    if (!history || !title || !provider_name) return refuse(kMovieArgsNull, -1);
    return mark_movie_watched(as_store(history), title, provider_name, watched);
  });
}

// Requires only the store, as any one key may be enough to match. Null means either nothing found
// or a failure; the last error tells which.
extern "C" char* catalog_history_get_movie(void* history, const char* title, const char* imdb_id,
                                           const char* tmdb_id, const char* provider_name) {
  return reporting<char*>(nullptr, [&]() -> char* {
    // The type is spelled out because nullptr alone would deduce std::nullptr_t.
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_movie(as_store(history), text(title), text(imdb_id), text(tmdb_id), text(provider_name)));
  });
}

// An empty result is the text "[]", so null here signals a failure, not an empty history. Negative
// limits pass through and are interpreted by the store operation.
extern "C" char* catalog_history_get_all_movies(void* history, int32_t limit, int32_t offset) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_all_movies(as_store(history), limit, offset));
  });
}

extern "C" char* catalog_history_get_recent(void* history, int32_t limit) {
  return reporting<char*>(nullptr, [&]() -> char* {
    if (!history) return refuse<char*>(kStoreIsNull, nullptr);
    return hand_out(get_recent(as_store(history), limit));
  });
}
