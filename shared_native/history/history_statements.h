#pragma once
// SQL texts of the statements cached on every history store, and the column
// lists and series condition that the episode queries share. Bind positions
// are part of each text's contract; the operations bind in that order.

namespace catalog::history::statements {

constexpr const char* kMovieColumns =
    "id, title, imdb_id, tmdb_id, provider_name, movie_id, year, watched, progress_ms, last_watched_sec";

// Columns 0..12 in this order: id, series_title, series_id, series_imdb_id,
// series_tmdb_id, season_number, episode_number, episode_title, provider_name,
// episode_id, watched, progress_ms, last_watched_sec.
#define HISTORY_EPISODE_COLUMNS                                                              \
  "id, series_title, series_id, series_imdb_id, series_tmdb_id, season_number, episode_number, " \
  "episode_title, provider_name, episode_id, watched, progress_ms, last_watched_sec"

// Parameters 1..5: series id, IMDb id, TMDb id (each NULL when not known),
// series title, provider name.
#define HISTORY_SERIES_CONDITION                                                                    \
  "((series_id = ? AND series_id != '') OR (series_imdb_id = ? AND series_imdb_id != '') OR "      \
  "(series_tmdb_id = ? AND series_tmdb_id != '') OR (series_title = ? AND provider_name = ?))"

#define HISTORY_CHANNEL_COLUMNS                                                              \
  "id, provider_name, category_id, channel_name, stream_id, stream_icon, epg_channel_id, tv_archive, " \
  "tv_archive_duration, stream_link"

// A missing watched flag or position (?7, ?8) is stored as 0 in a new row, so
// the row counts as unwatched; an existing row keeps its stored values.
constexpr const char* kUpsertMovie =
    "INSERT INTO movie_history (title, imdb_id, tmdb_id, provider_name, movie_id, year, watched, progress_ms, "
    "last_watched_sec) VALUES (?1, ?2, ?3, ?4, ?5, ?6, COALESCE(?7, 0), COALESCE(?8, 0), ?9) "
    "ON CONFLICT(provider_name, title) DO UPDATE SET "
    "imdb_id = COALESCE(excluded.imdb_id, movie_history.imdb_id), "
    "tmdb_id = COALESCE(excluded.tmdb_id, movie_history.tmdb_id), "
    "movie_id = COALESCE(excluded.movie_id, movie_history.movie_id), "
    "year = COALESCE(excluded.year, movie_history.year), "
    "watched = COALESCE(?7, movie_history.watched), "
    "progress_ms = COALESCE(?8, movie_history.progress_ms), "
    "last_watched_sec = excluded.last_watched_sec";

constexpr const char* kUpdateMovieProgress =
    "UPDATE movie_history SET progress_ms = ?, last_watched_sec = ? WHERE title = ? AND provider_name = ?";

constexpr const char* kGetMovie =
    "SELECT id, title, imdb_id, tmdb_id, provider_name, movie_id, year, watched, progress_ms, last_watched_sec "
    "FROM movie_history WHERE (imdb_id = ? AND imdb_id != '') OR (tmdb_id = ? AND tmdb_id != '') "
    "OR (title = ? AND provider_name = ?) LIMIT 1";

constexpr const char* kGetAllMovies =
    "SELECT id, title, imdb_id, tmdb_id, provider_name, movie_id, year, watched, progress_ms, last_watched_sec "
    "FROM movie_history ORDER BY last_watched_sec DESC LIMIT ? OFFSET ?";

// As for movies: ?10 and ?11 (watched, progress) become 0 in a new row and
// leave an existing row's values alone when absent.
constexpr const char* kUpsertEpisode =
    "INSERT INTO episode_history (series_title, series_id, series_imdb_id, series_tmdb_id, season_number, "
    "episode_number, episode_title, provider_name, episode_id, watched, progress_ms, last_watched_sec) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, 0), COALESCE(?11, 0), ?12) "
    "ON CONFLICT(provider_name, series_title, season_number, episode_number) DO UPDATE SET "
    "series_id = COALESCE(excluded.series_id, episode_history.series_id), "
    "series_imdb_id = COALESCE(excluded.series_imdb_id, episode_history.series_imdb_id), "
    "series_tmdb_id = COALESCE(excluded.series_tmdb_id, episode_history.series_tmdb_id), "
    "episode_title = COALESCE(excluded.episode_title, episode_history.episode_title), "
    "episode_id = COALESCE(excluded.episode_id, episode_history.episode_id), "
    "watched = COALESCE(?10, episode_history.watched), "
    "progress_ms = COALESCE(?11, episode_history.progress_ms), "
    "last_watched_sec = excluded.last_watched_sec";

constexpr const char* kUpdateEpisodeProgress =
    "UPDATE episode_history SET progress_ms = ?, last_watched_sec = ? WHERE series_title = ? AND "
    "season_number = ? AND episode_number = ? AND provider_name = ?";

constexpr const char* kGetEpisode = "SELECT " HISTORY_EPISODE_COLUMNS
                                    " FROM episode_history WHERE " HISTORY_SERIES_CONDITION
                                    " AND season_number = ? AND episode_number = ? LIMIT 1";

constexpr const char* kGetSeriesEpisodes = "SELECT " HISTORY_EPISODE_COLUMNS
                                           " FROM episode_history WHERE " HISTORY_SERIES_CONDITION
                                           " ORDER BY season_number, episode_number";

constexpr const char* kGetAllEpisodes =
    "SELECT " HISTORY_EPISODE_COLUMNS " FROM episode_history ORDER BY last_watched_sec DESC LIMIT ? OFFSET ?";

constexpr const char* kAddChannel =
    "INSERT OR REPLACE INTO channel_history (provider_name, category_id, channel_name, stream_id, stream_icon, "
    "epg_channel_id, tv_archive, tv_archive_duration, stream_link, tuned_time_sec) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr const char* kGetChannels = "SELECT " HISTORY_CHANNEL_COLUMNS
                                     ", tuned_time_sec FROM channel_history WHERE (? = '' OR provider_name = ?) "
                                     "ORDER BY tuned_time_sec DESC LIMIT ? OFFSET ?";

// SQLite takes the bare columns of each group from the row that holds the
// group's MAX(), so every entry is that channel's latest tuning.
constexpr const char* kGetUniqueChannels =
    "SELECT " HISTORY_CHANNEL_COLUMNS
    ", MAX(tuned_time_sec) as tuned_time_sec FROM channel_history WHERE (? = '' OR provider_name = ?) "
    "GROUP BY provider_name, stream_id ORDER BY tuned_time_sec DESC LIMIT ? OFFSET ?";

}  // namespace catalog::history::statements
