#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include "test_support.h"
#include "zenthra/content_store.h"
#include "zenthra/native_text.h"
#include "zenthra/epg_store.h"
#include "zenthra/history_store.h"
#include "zenthra/settings_store.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

using zenthra_tests::tempPath;

class StoreFacadesTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
};

TEST_F(StoreFacadesTest, FavouritesRoundTrip) {
  ContentStore content(tempPath(dir, "content.sqlite"));
  EXPECT_TRUE(content.getFavorites("live").isEmpty());
  content.addFavorite(7, "live", 1001, QString::fromUtf8("Kanal Ünï"), "http://127.0.0.1/logo.png");
  EXPECT_TRUE(content.isFavorite(7, 1001, "live"));
  EXPECT_FALSE(content.isFavorite(7, 1001, "movie"));
  const QJsonArray favourites = content.getFavorites("live");
  ASSERT_EQ(favourites.size(), 1);
  EXPECT_EQ(favourites[0].toObject().value("name").toString(), QString::fromUtf8("Kanal Ünï"));
  content.removeFavorite(7, 1001, "live");
  EXPECT_FALSE(content.isFavorite(7, 1001, "live"));
  EXPECT_EQ(content.getProviderId("nobody"), 0);
}

TEST_F(StoreFacadesTest, SettingsRoundTripAndDefaults) {
  SettingsStore settings(tempPath(dir, "settings.sqlite"));
  EXPECT_EQ(settings.get("missing", "fallback"), "fallback");
  EXPECT_EQ(settings.getInt("missing", 42), 42);
  EXPECT_TRUE(settings.getBool("missing", true));
  settings.set("userAgent", QString::fromUtf8("Orvel/1 ü"));
  settings.setInt("downloads_max_concurrent", 3);
  settings.setBool("adult", false);
  EXPECT_EQ(settings.get("userAgent", ""), QString::fromUtf8("Orvel/1 ü"));
  EXPECT_EQ(settings.getInt("downloads_max_concurrent", 1), 3);
  EXPECT_FALSE(settings.getBool("adult", true));
  const QJsonObject all = decodeObject(settings.getAllJson());
  EXPECT_EQ(all.value("userAgent").toString(), QString::fromUtf8("Orvel/1 ü"));
}

TEST_F(StoreFacadesTest, HistoryRoundTrip) {
  ContentStore content(tempPath(dir, "content.sqlite"));
  HistoryStore history(tempPath(dir, "history.sqlite"), content);
  EXPECT_FALSE(history.getMovie(std::nullopt, std::nullopt, std::nullopt, std::nullopt).has_value());
  EXPECT_EQ(history.upsertMovie("Heat", QString("tt0113277"), std::nullopt, "prov", 55, 1995, 0, 120000), 0);
  EXPECT_EQ(history.updateMovieProgress("Heat", "prov", 240000), 0);
  const auto movie = history.getMovie(QString("Heat"), std::nullopt, std::nullopt, QString("prov"));
  ASSERT_TRUE(movie.has_value());
  EXPECT_EQ(movie->value("progressMs").toInteger(), 240000);
  EXPECT_EQ(history.getAllMovies(10, 0).size(), 1);

  const SeriesKeys series{QString("Dark"), std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(history.upsertEpisode(content, series, 1, 2, QString("Lies"), "prov", 900, 0, 5000), 0);
  EXPECT_TRUE(history.getEpisode(series, 1, 2, QString("prov")).has_value());
  EXPECT_EQ(history.getSeriesEpisodes(series, QString("prov")).size(), 1);
  EXPECT_GE(history.getRecent(10).size(), 2);
  EXPECT_GE(history.clearAll(), 0);
  EXPECT_TRUE(history.getAllMovies(10, 0).isEmpty());
}

TEST_F(StoreFacadesTest, GuideMetadataRoundTrip) {
  EpgStore epg(tempPath(dir, "epg.sqlite"));
  const QDateTime start = QDateTime::currentDateTimeUtc();
  epg.insertEvent("news.de", start, start.addSecs(3600), QString::fromUtf8("Tagesschau ü"), std::nullopt);
  const QJsonObject meta = epg.getMeta();
  EXPECT_FALSE(meta.isEmpty());
  // Milliseconds before 1970 floor to the second below; the divide truncates.
  EXPECT_EQ(epochSeconds(QDateTime::fromMSecsSinceEpoch(-1500, Qt::UTC)), -1);
}

TEST_F(StoreFacadesTest, ClosedStoresAndOpenFailuresReportTheirTexts) {
  ContentStore content(tempPath(dir, "content.sqlite"));
  content.close();
  content.close();  // released once
  try {
    content.listProviders();
    ADD_FAILURE() << "a closed store answered";
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "ContentStore has been closed");
  }
  // The core's reason reaches the exception after the fixed prefix.
  try {
    EpgStore broken(dir.filePath("no/such/folder/epg.sqlite"));
    ADD_FAILURE() << "opened a store in a missing folder";
  } catch (const ZenthraException& error) {
    EXPECT_TRUE(error.message().startsWith("Failed to open EPG database: ")) << error.what();
    EXPECT_GT(error.message().size(), QString("Failed to open EPG database: ").size());
    EXPECT_FALSE(error.message().endsWith("Unknown error")) << error.what();
  }
}

}  // namespace
}  // namespace zenthra
