// The watch history through the window's worker on a real history store, the
// payloads each operation sends, reading the records, and the manager's
// one-time initialisation.
#include <atomic>

#include <QJsonArray>

#include "stores/watch_history_manager.h"
#include "ui_support/worker_test_support.h"
#include "zenthra/zenthra_exception.h"

namespace app {
namespace {

using testing::errorOf;
using testing::valueOf;

// Fixture that joins a worker to a recorder: `recording()` gives the hooks for `makeWorker`, and
// `last()` then shows the request behind an operation. Await the operation with `valueOf` before
// calling `last()`, or it may still show an earlier request.
class WatchHistoryManagerTest : public testing::WorkerTest {
 protected:
  PreferenceLookup prefs() {
    const QString base = path("cache");
    // Holds its own copy of `base`, so the lookup keeps working after `prefs()` has returned.
    return [base](const QString& key) -> std::optional<QString> {
      if (key == "cache_base_path") return base;
      return std::nullopt;
    };
  }
  // Every request the worker serves, as the worker saw it.
  NativeWorkerTestHooks recording() {
    NativeWorkerTestHooks hooks;
    // The hook holds a share of the recorder instead of `this`, so the list exists for as long as
    // the hook does. The lock keeps this write apart from the reads in `last()`.
    hooks.beforeServe = [seen = seen_](const NativeWorkerRequest& request) {
      std::lock_guard lock(seen->mutex);
      seen->requests.push_back(request);
    };
    return hooks;
  }
  NativeWorkerRequest last() {
    std::lock_guard lock(seen_->mutex);
    // Needs at least one served request, since `back()` on an empty vector is undefined. The copy
    // is made under the lock.
    return seen_->requests.back();
  }
  size_t served() {
    std::lock_guard lock(seen_->mutex);
    return seen_->requests.size();
  }

 private:
  struct Seen {
    std::mutex mutex;
    std::vector<NativeWorkerRequest> requests;
  };
  std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

TEST_F(WatchHistoryManagerTest, RecordsAndReadsMoviesEpisodesAndChannelsThroughTheWorker) {
  WatchHistoryManager history(makeWorker(recording()), prefs(), path("documents"));
  // Only a position is given, which makes the manager send the small progress update and not a
  // whole record.
  valueOf(history.updateMovieHistory("p", "Heat", std::nullopt, std::nullopt, 1000));
  EXPECT_TRUE(history.isInitialized());
  EXPECT_EQ(last().action, NativeWorkerAction::historyUpdateMovieProgress);
  EXPECT_EQ(last().payload.value("dbPath"), path("documents") + "/history.sqlite");

  // With an id and a watched flag the request becomes an upsert. Values left out cross as -1
  // (movie id, year), and the flag crosses as an integer, false being 0.
  valueOf(history.updateMovieHistory("p", "Heat", QString("tt1"), std::nullopt, std::nullopt, false));
  const NativeWorkerRequest upsert = last();
  EXPECT_EQ(upsert.action, NativeWorkerAction::historyUpsertMovie);
  EXPECT_EQ(upsert.payload.value("watched"), qint64(0));
  EXPECT_EQ(upsert.payload.value("movieId"), qint64(-1));
  EXPECT_EQ(upsert.payload.value("year"), qint64(-1));
  valueOf(history.updateMovieHistory("p", "Heat", std::nullopt, qint64(9), 2500, true, 1995));
  const auto movie = valueOf(history.getMovieHistory("p", "Heat"));
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->progressMs, 2500);
  EXPECT_TRUE(movie->watched);
  EXPECT_EQ(movie->year, 1995);
  // A title that was never stored is an empty answer, not a failed future.
  EXPECT_EQ(valueOf(history.getMovieHistory("p", "Other")), std::nullopt);

  valueOf(history.updateEpisodeHistory("Dark", 1, 5, "p", 7000));
  EXPECT_EQ(last().action, NativeWorkerAction::historyUpdateEpisodeProgress);
  // The same episode and position as before; the watched flag alone turns the progress update into
  // an upsert.
  valueOf(history.updateEpisodeHistory("Dark", 1, 5, "p", 7000, std::nullopt, std::nullopt, true));
  EXPECT_EQ(last().action, NativeWorkerAction::historyUpsertEpisode);
  EXPECT_EQ(last().payload.value("watched"), qint64(1));
  EXPECT_EQ(last().payload.value("seriesId"), QString(""));
  const auto episode = valueOf(history.getEpisodeHistory("Dark", 1, 5, "p"));
  ASSERT_TRUE(episode.has_value());
  // No episode title was given, so the title is built from the numbers, padded to two digits:
  // season 1, episode 5 gives "S01E05".
  EXPECT_EQ(episode->title, "S01E05");
  EXPECT_EQ(episode->progressMs, 7000);
  EXPECT_EQ(valueOf(history.getSeriesHistory("p", "Dark")).size(), 1);
  // Checks only that the future succeeds; the optional inside it may be empty.
  EXPECT_TRUE(testing::settled(history.getResumeEpisode("p", "Dark")).hasValue());

  const auto recent = valueOf(history.getRecentItems());
  EXPECT_EQ(last().payload.value("limit"), qint64(100));
  // Three movie updates and two episode updates leave two entries: repeated writes to one title
  // change its record and add none.
  ASSERT_EQ(recent.size(), 2);
  int movies = 0;
  // Adds 1 for a movie and 0 for anything else, so a sum of 1 among two items shows that each kind
  // came back as its own type.
  for (const auto& item : recent) movies += dynamic_cast<MovieWatchHistoryItem*>(item.get()) != nullptr;
  EXPECT_EQ(movies, 1);

  // 0 is also what an uninitialised manager answers, so the list read next is what shows that the
  // entry was stored.
  EXPECT_EQ(valueOf(history.addChannelHistory("p", QString("3"), QJsonObject{{"stream_id", 5}, {"name", "One"}})), 0);
  const auto channels = valueOf(history.getChannelHistory());
  EXPECT_EQ(last().payload.value("limit"), qint64(50));
  EXPECT_EQ(last().payload.value("offset"), qint64(0));
  EXPECT_EQ(last().payload.value("unique"), false);
  ASSERT_EQ(channels.size(), 1);
  // The 0 proves nothing by itself here either; the empty list after it does.
  EXPECT_EQ(valueOf(history.clearChannelHistory()), 0);
  EXPECT_TRUE(valueOf(history.getChannelHistory()).isEmpty());
  valueOf(history.clearHistory());
  EXPECT_TRUE(valueOf(history.getRecentItems()).isEmpty());
}

TEST_F(WatchHistoryManagerTest, AFailedInitialisationIsFinalAndAnswersWithoutTheWorker) {
  std::atomic<int> starts{0};
  NativeWorkerTestHooks hooks;
  // Throwing before the handshake makes the worker's start fail, and the counter shows how often a
  // start was tried.
  hooks.beforeHandshake = [&starts] {
    ++starts;
    throw std::runtime_error("no thread for you");
  };
  WatchHistoryManager history(makeWorker(hooks), prefs(), path("documents"));
  // This first operation sets off the single initialisation attempt; its failure reaches the
  // caller as an empty list, not as a failed future.
  EXPECT_TRUE(valueOf(history.getChannelHistory()).isEmpty());
  EXPECT_TRUE(history.initFailed());
  EXPECT_TRUE(log.contains("WatchHistoryManager: Failed to initialize NativeWorker: NativeWorker failed to start"));
  EXPECT_EQ(valueOf(history.addChannelHistory("p", std::nullopt, {})), 0);
  EXPECT_EQ(valueOf(history.getMovieHistory("p", "Heat")), std::nullopt);
  // Still 1 after three operations: the later two did not try to start the worker again.
  EXPECT_EQ(starts.load(), 1);
}

TEST(WatchHistoryItemTest, RecordsReadStrictlyAndWriteNulls) {
  // The smallest readable record: absent `watched` and `progressMs` read as false and 0, and a
  // record without a type can still be read by `fromTypedJson`.
  const QVariantMap bare{{"title", "Heat"}, {"providerName", "p"}, {"lastWatchedTimestamp", qint64(5)}};
  const WatchHistoryItem item = WatchHistoryItem::fromJson(bare);
  EXPECT_FALSE(item.watched);
  EXPECT_EQ(item.progressMs, 0);
  EXPECT_EQ(WatchHistoryItem::fromTypedJson(QVariantMap(bare))->title, "Heat");

  QVariantMap wrong = bare;
  // A value that is present with the wrong type is an error, whereas an absent one takes its
  // default.
  wrong.insert("watched", "yes");
  EXPECT_THROW(WatchHistoryItem::fromJson(wrong), zenthra::TypeError);
  QVariantMap missing = bare;
  missing.remove("providerName");
  EXPECT_THROW(MovieWatchHistoryItem::fromJson(missing), zenthra::TypeError);

  // The season is a qint64 and the episode a plain int, and both must read. The null episode title
  // brings the "S01E05" fallback, and the `imdbId` is ignored for an episode.
  const QVariantMap episodeJson{{"type", "episode"},     {"seriesTitle", "Dark"},   {"seasonNumber", qint64(1)},
                                {"episodeNumber", 5},    {"episodeTitle", QVariant()}, {"providerName", "p"},
                                {"lastWatchedTimestamp", qint64(9)}, {"imdbId", "tt9"}};
  const auto episode = WatchHistoryItem::fromTypedJson(episodeJson);
  ASSERT_TRUE(dynamic_cast<EpisodeWatchHistoryItem*>(episode.get()));
  EXPECT_EQ(episode->title, "S01E05");
  EXPECT_EQ(episode->imdbId, std::nullopt);
  const QJsonObject written = episode->toJson();
  // `value()` gives Undefined for an absent key, for which `isNull()` is false, so these checks
  // prove that the keys are written with an explicit null.
  EXPECT_TRUE(written.value("imdbId").isNull());
  EXPECT_TRUE(written.value("tmdbId").isNull());
  EXPECT_TRUE(written.value("episodeTitle").isNull());
  EXPECT_EQ(written.value("type"), "episode");
  EXPECT_EQ(written.value("seasonNumber").toInteger(), 1);

  // The untyped record read as a movie gains its "movie" type when written.
  MovieWatchHistoryItem movie = MovieWatchHistoryItem::fromJson(bare);
  movie.year = 1995;
  EXPECT_EQ(movie.toJson().value("type"), "movie");
  EXPECT_TRUE(movie.toJson().value("movieId").isNull());
  EXPECT_EQ(movie.toJson().value("year").toInteger(), 1995);
}

}  // namespace
}  // namespace app
