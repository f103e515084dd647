// Remote presses over the real home shell: they act as the keys would. Down
// at the bare video opens the full sheet, back closes it, and the arrows
// inside an open drawer move the focus there as the arrow keys do. A play
// from the console uncovers the picture, as a play from the lists does.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "focus/focus_node.h"
#include "search/search_list.h"
#include "search/search_services.h"
#include "ui_support/shell_fixture.h"
#include "webconsole/control_bridge.h"
#include "webconsole/control_player.h"

namespace app {
namespace {

// Answers each search with the same single film, whatever the query, and an empty guide batch. The
// futures are ready before they are returned, so no network or thread takes part. One result is
// enough for the focus steps below: the only row is also the first, so a single up leaves the
// rows.
class OneRowCatalog : public SearchCatalog {
 public:
  bool hasClient() const override { return true; }
  toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList&, int,
                                                                               const QString&) override {
    catalog::SearchAllResult found;
    catalog::VodSummaryDto movie;
    movie.providerName = "Panel";
    movie.title = "News Film";
    found.vod = {movie};
    return toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>>::ready(
        catalog::CatalogResult<catalog::SearchAllResult>::of(found));
  }
  toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList&, const QDateTime&,
                                                                           const QDateTime&) override {
    return toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>>::ready({});
  }
  bool providerEnabled(const QString&) const override { return true; }
  int providerCount() const override { return 1; }
};

// Only what a console play needs: the URL it was handed.
class MediaPlayer : public ControlPlayer {
 public:
  // URLs in the order they were handed over; the play test compares the last one with its case.
  QStringList media;
  void play() override {}
  void pause() override {}
  void stop() override {}
  void playPause() override {}
  void seekTo(int64_t) override {}
  toolkit::Future<int64_t> getPosition() override { return toolkit::Future<int64_t>::ready(0); }
  toolkit::Future<int64_t> getDuration() override { return toolkit::Future<int64_t>::ready(0); }
  toolkit::Future<bool> isPlaying() override { return toolkit::Future<bool>::ready(false); }
  bool isCurrentlyPlaying() const override { return false; }
  bool isStopped() const override { return true; }
  double positionFraction() const override { return 0; }
  toolkit::Future<double> getVolume() override { return toolkit::Future<double>::ready(1); }
  void setVolume(double) override {}
  toolkit::Future<toolkit::Done> setMedia(const QString& url) override {
    media << url;
    return toolkit::Future<toolkit::Done>::ready({});
  }
};

// The browse lists as a single focused row that records the keys it gets.
QWidget* makeRecordingLists(toolkit::WindowContext&, QStringList* keys) {
  auto* lists = new QWidget;
  lists->setObjectName("RecordingLists");
  auto* row = new toolkit::FocusNode(lists, "ListsRow");
  // Handled is returned for both phases, so a key that reaches this row is not passed on. Only the
  // Down phase is noted, which makes one press one entry in the list.
  row->setOnKey([keys](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
    if (event.phase == toolkit::KeyPhase::Down) *keys << QString::number(event.key);
    return toolkit::KeyResult::Handled;
  });
  return lists;
}

class RemoteOverTheShell : public testing::ShellFixture {
 protected:
  // The screens and the catalogue are replaced before the base SetUp runs, and the bridge is built
  // after it. The window is used ahead of the base SetUp, so it has to exist by then.
  void SetUp() override {
    screens.searchList = makeSearchList;
    screens.listLevels = [this](toolkit::WindowContext& c) { return makeRecordingLists(c, &list_keys); };
    window->context().service<SearchServices>().catalog = std::make_unique<OneRowCatalog>();
    testing::ShellFixture::SetUp();
    ControlBridge::Hooks hooks;
    // Reads the flag at each call, so a test can switch the player on after the bridge was built.
    // Until then the bridge gets null.
    hooks.player = [this]() -> ControlPlayer* { return with_player ? &player : nullptr; };
    hooks.prepareLive = [](int64_t id, const QString&, const QString&) {
      return toolkit::Future<std::optional<QString>>::ready(QStringLiteral("http://127.0.0.1:1/live/1/%1").arg(id));
    };
    hooks.prepareVod = [](const QString&, const QString& id, const QString& kind) {
      // The kind fills the first place and the id the second: "movie" and "7" give a path ending
      // in /movie/1/7.
      return toolkit::Future<std::optional<QString>>::ready(QStringLiteral("http://127.0.0.1:1/%1/1/%2").arg(kind, id));
    };
    hooks.resolveProviderId = [](const QString&) { return toolkit::Future<int64_t>::ready(-1); };
    bridge = std::make_unique<ControlBridge>(context(), hooks);
  }
  void TearDown() override {
    // The bridge goes first, while the player and the window context it was given still exist.
    // Left to the destructors, it would outlive the player, which is declared after it.
    bridge.reset();
    testing::ShellFixture::TearDown();
  }
  void press(const char* action) {
    // The command goes straight to execute(), so these tests need neither start() nor a poll. The
    // fake clock then moves 50 ms for whatever the press left to a timer.
    bridge->execute(QJsonObject{{"kind", "remote_action"}, {"action", action}});
    settle();
    advance(50);
  }
  std::unique_ptr<ControlBridge> bridge;
  MediaPlayer player;
  bool with_player = false;
  QStringList list_keys;
};

TEST_F(RemoteOverTheShell, PressesActAsTheKeysWould) {
  press("down");
  EXPECT_TRUE(shell->bsState().isOpen());
  EXPECT_TRUE(shell->bsState().fullSize());
  press("back");
  EXPECT_FALSE(shell->bsState().isOpen());

  // A message from the host starts the search here, not a key. The results are asserted before any
  // arrow is sent, because Down needs a row to land on.
  host.send("search_query_changed", std::string("news"));
  advance(200);
  auto* list = qobject_cast<SearchList*>(shell->searchList());
  ASSERT_NE(list, nullptr);
  advance(300);
  ASSERT_FALSE(list->results().isEmpty());
  // A real key sets the starting point, so the remote presses after it begin from a focus that the
  // keyboard reached.
  key(Qt::Key_Down);
  ASSERT_EQ(focused(), "SearchResultsFocus");
  press("up");  // from the first row up to the filter bar, as the arrow does
  EXPECT_EQ(focused(), "FilterButtonsFocus");
  EXPECT_EQ(list->focusedFilterIndex(), 1);
  press("down");  // and back down to the rows
  EXPECT_EQ(focused(), "SearchResultsFocus");
  press("back");
  EXPECT_FALSE(shell->isEndDrawerOpen());
}

TEST_F(RemoteOverTheShell, ArrowsAndOkInsideTheOpenListsReachTheListsAsKeysDo) {
  shell->openDrawer();
  settle();
  ASSERT_TRUE(shell->isDrawerOpen());
  // The row must hold the focus before the presses, or the recorder would see none of them.
  ASSERT_EQ(focused(), "ListsRow");
  for (const char* action : {"down", "down", "up", "right", "left", "select"}) press(action);
  // The whole list is compared, so a lost, doubled or reordered press fails. The two downs in a
  // row show that a repeated press is not merged.
  EXPECT_EQ(list_keys, (QStringList{QString::number(Qt::Key_Down), QString::number(Qt::Key_Down),
                                    QString::number(Qt::Key_Up), QString::number(Qt::Key_Right),
                                    QString::number(Qt::Key_Left), QString::number(Qt::Key_Return)}))
      << "OK is Select on the focused element, as Enter";
  EXPECT_TRUE(shell->isDrawerOpen());
  EXPECT_FALSE(shell->bsState().isOpen()) << "down in the lists is not down at the bare video";
}

TEST_F(RemoteOverTheShell, APlayFromTheConsoleClosesWhatCoversThePicture) {
  with_player = true;
  // The URLs show which hook and kind each command led to. The episode command has no content
  // type, yet it must arrive as "series": episode 55 becomes a path ending in /series/1/55.
  const struct {
    const char* name;
    QJsonObject command;
    QString url;
  } cases[] = {
      {"a channel", {{"kind", "play_content"}, {"provider", "Provider A"}, {"content_type", "live"}, {"content_id", "101"}},
       "http://127.0.0.1:1/live/1/101"},
      {"a movie", {{"kind", "play_content"}, {"provider", "Provider A"}, {"content_type", "movie"}, {"content_id", "7"}},
       "http://127.0.0.1:1/movie/1/7"},
      {"an episode", {{"kind", "play_episode"}, {"provider", "Provider A"}, {"episode_id", "55"}},
       "http://127.0.0.1:1/series/1/55"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opened again for each case, because the play before it closed the drawer.
    shell->openDrawer();
    settle();
    ASSERT_TRUE(shell->isDrawerOpen());
    bridge->execute(c.command);
    settle();
    advance(50);
    // value() gives an empty string for an index out of range, so if nothing was played the
    // comparison fails instead of reading past the list.
    EXPECT_EQ(player.media.value(player.media.size() - 1), c.url);
    EXPECT_FALSE(shell->drawersOpen());
  }
  // The loop covered only the left drawer; the end drawer is opened by its own call and has to
  // close on a play as well.
  shell->openEndDrawer();
  settle();
  bridge->execute(cases[0].command);
  settle();
  EXPECT_FALSE(shell->drawersOpen()) << "the right menu goes too";
}

}  // namespace
}  // namespace app
