// The movie and series grid on a test window: its restore target, its sorts,
// its keys and its leaving rule.
#include "browse/grid_streams.h"

#include <gtest/gtest.h>

#include <tuple>

#include <QBuffer>
#include <QImage>

#include "navigator/navigator.h"
#include "state/globals.h"
#include "support/event_loop_wait.h"
#include "support/ui_test_window.h"
#include "ui_support/catalog_stub_server.h"
#include "ui_support/icon_match.h"

namespace app::browse {
namespace {

class GridStreamsTest : public ::testing::Test {
 protected:
  void settle() {
    for (int i = 0; i < 6; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void advance(int ms) {
    window.clock().advance(toolkit::Millis(ms));
    settle();
  }
  void tap(int key) {
    window.tap(key);
    settle();
  }
  GridStreams* open(GridStreamsArguments arguments) {
    toolkit::Navigator& nav = window.context().navigator();
    if (nav.routes().empty()) nav.push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    GridStreams::registerPage(window.context());
    route = nav.pushNamed(GridStreams::kPageName, QVariant::fromValue(arguments));
    route->result().then(nullptr, [this](const QVariant& r) { result = r; closed = true; });
    settle();
    advance(20);
    return qobject_cast<GridStreams*>(route->content());
  }
  static GridStreamsArguments movies(int n) {
    GridStreamsArguments a;
    for (int i = 0; i < n; ++i) {
      catalog::XStream m;
      m.name = QString("Movie %1").arg(QChar('A' + (n - 1 - i)));  // catalogue order: Z..A
      m.streamId = QString::number(100 + i);
      a.streams.append(m);
    }
    a.currentProviderName = "Alpha";
    return a;
  }
  toolkit::testing::UiTestWindow window{QSize(1920, 1080)};
  toolkit::Route* route = nullptr;
  QVariant result;
  bool closed = false;
};

TEST_F(GridStreamsTest, OpensOnTheLastWatchedItemByNameThenById) {
  struct Case {
    std::optional<QString> lastName;
    std::optional<QString> initialId;
    int expected;
  };
  for (const Case& c : std::vector<Case>{{QString("movie t"), {}, 6},      // exact, in any case
                                         {QString("vie S"), {}, 7},        // contained
                                         {{}, QString("104"), 4},          // by id
                                         {{}, QString("999"), 0}}) {
    globals(window.context()).lastWatchedVodName = c.lastName;
    GridStreamsArguments a = movies(26);
    a.initialStreamId = c.initialId;
    GridStreams* grid = open(a);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->selectedIndex(), c.expected) << c.lastName.value_or(c.initialId.value_or("")).toStdString();
    EXPECT_EQ(grid->grid()->currentIndex(), c.expected);
    window.context().navigator().pop();
    settle();
  }
}

TEST_F(GridStreamsTest, TimeOrderKeepsTheCatalogueOrderAndNameSortJumpsToTheTop) {
  globals(window.context()).lastWatchedVodName = QString("Movie C");
  GridStreams* grid = open(movies(26));
  const QStringList catalogue = grid->displayNames();
  EXPECT_EQ(grid->sortType(), SortType::byTime);
  EXPECT_EQ(catalogue.front(), "Movie Z");  // all-equal times: the catalogue's order
  EXPECT_EQ(grid->selectedIndex(), 23);
  EXPECT_GT(grid->scrollOffset(), 0);
  // Up on a top-row tile reaches the app bar; Right twice then select sorts by name.
  for (int i = 0; i < 3; ++i) tap(Qt::Key_Up);
  EXPECT_EQ(grid->selectedIndex(), 5);
  tap(Qt::Key_Up);
  ASSERT_NE(grid->focusedButton(), nullptr);
  EXPECT_EQ(grid->focusedButton()->debugLabel(), "AppBarSortTime");
  tap(Qt::Key_Left);
  EXPECT_EQ(grid->focusedButton()->debugLabel(), "AppBarSortName");
  tap(Qt::Key_Return);
  advance(20);
  EXPECT_EQ(grid->sortType(), SortType::byName);
  EXPECT_EQ(grid->displayNames().front(), "Movie A");
  EXPECT_EQ(grid->selectedIndex(), 0);
  EXPECT_EQ(grid->scrollOffset(), 0);
  EXPECT_EQ(grid->focusedButton(), nullptr);

  // The next visit keeps the sort; another provider's grid has its own.
  window.context().navigator().pop();
  settle();
  grid = open(movies(26));
  EXPECT_EQ(grid->sortType(), SortType::byName) << "the A-Z sort is remembered";
  EXPECT_EQ(grid->displayNames().front(), "Movie A");
  window.context().navigator().pop();
  settle();
  GridStreamsArguments other = movies(3);
  other.currentProviderName = "Beta";
  EXPECT_EQ(open(other)->sortType(), SortType::byTime);
}

TEST_F(GridStreamsTest, SelectOpensDetailsAndBackLeavesWithTheRuleOfItsOpener) {
  GridStreamsArguments a = movies(3);
  a.popWithResult = true;
  GridStreams* grid = open(a);
  tap(Qt::Key_Right);
  tap(Qt::Key_Return);
  EXPECT_EQ(window.context().navigator().current()->name(), "/stream_details");
  EXPECT_EQ(globals(window.context()).lastVodStreamId(), std::optional<QString>("101"));
  window.context().navigator().pop();
  settle();
  EXPECT_EQ(grid->selectedIndex(), 1);
  // A pop request from elsewhere is refused and leaves by the page's rule.
  EXPECT_FALSE(window.context().navigator().maybePop());
  settle();
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, QVariant(true));
}

// Left on the first column leaves the series grid by the Back rule; Left
// further in moves one tile.
TEST_F(GridStreamsTest, LeftOnTheFirstColumnLeavesTheSeriesGrid) {
  GridStreamsArguments a;
  for (int i = 0; i < 8; ++i) {
    catalog::XSeriesInfo s;
    s.name = QString("Series %1").arg(i);
    s.seriesId = QString::number(200 + i);
    a.series.append(s);
  }
  a.currentProviderName = "Alpha";
  a.popWithResult = true;
  GridStreams* grid = open(a);
  ASSERT_TRUE(grid->isSeriesGrid());
  tap(Qt::Key_Right);
  ASSERT_EQ(grid->selectedIndex(), 1);
  tap(Qt::Key_Left);
  EXPECT_EQ(grid->selectedIndex(), 0);
  EXPECT_FALSE(closed);
  tap(Qt::Key_Left);
  EXPECT_TRUE(closed);
  EXPECT_EQ(result, QVariant(true)) << "left as by Back: the opener reopens the lists";
}

TEST_F(GridStreamsTest, EmptyGridIsAMovieGridShowingTheMovieIcon) {
  GridStreams* grid = open(GridStreamsArguments{});
  EXPECT_FALSE(grid->isSeriesGrid());
  EXPECT_EQ(grid->title(), "Movies");
  EXPECT_EQ(grid->count(), 0);
  const QImage page = grid->grab().toImage();
  const QPoint centre = grid->rect().center() + QPoint(0, 28);  // the body's, below the 56 px app bar
  const QRect iconBox(centre.x() - 40, centre.y() - 110, 80, 80);
  EXPECT_GT(app::testing::iconMatch(page.copy(iconBox), toolkit::icons::kMovie, QRectF(0, 0, 80, 80), 80), 0.6);
}

// The app bar's buttons: the icons of their actions, in the accent colour
// when focused or current, with the tooltips that name them.
TEST_F(GridStreamsTest, AppBarButtonsShowTheirIconsAndTooltips) {
  GridStreams* grid = open(movies(3));
  const std::vector<std::tuple<const char*, const char*, char32_t>> buttons{
      {"AppBarBack", "Back", toolkit::icons::kArrowBack},
      {"AppBarSortName", "Sort by Name", toolkit::icons::kSortByAlpha},
      {"AppBarSortTime", "Sort by Time (Latest)", toolkit::icons::kUpdate}};
  const QImage page = grid->grab().toImage();
  for (const auto& [name, tooltip, icon] : buttons) {
    auto* button = grid->findChild<QWidget*>(name);
    ASSERT_NE(button, nullptr) << name;
    EXPECT_EQ(button->toolTip(), tooltip);
    const QImage drawn = page.copy(button->geometry());
    EXPECT_GT(app::testing::iconMatch(drawn, icon, QRectF(drawn.rect()), 26), 0.6) << name;
  }
  // The current sort (by time) is drawn in the accent, the other in white.
  const auto accentPixels = [&](const char* name) {
    const QImage drawn = page.copy(grid->findChild<QWidget*>(name)->geometry());
    int n = 0;
    for (int y = 0; y < drawn.height(); ++y)
      for (int x = 0; x < drawn.width(); ++x) n += drawn.pixelColor(x, y) == QColor(0xFF, 0xD5, 0x4F);
    return n;
  };
  EXPECT_GT(accentPixels("AppBarSortTime"), 20);
  EXPECT_EQ(accentPixels("AppBarSortName"), 0);
}

TEST_F(GridStreamsTest, PostersCoverTheirBoxAndABrokenOneShowsTheMovieIcon) {
  app::testing::CatalogStubServer images;
  // Square, unlike the tile's picture box: fitted inside it would leave grey
  // bands above and below; covering it, it fills the box.
  QImage orange(60, 60, QImage::Format_RGB32);
  orange.fill(QColor(0xFF, 0x80, 0x00));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  orange.save(&buffer, "PNG");
  const std::string body = png.toStdString();
  images.on("/poster.png", [body](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, body, "image/png");
  });
  images.on("/broken.png", [](const testing_support::RecordedRequest&) {
    return testing_support::reply(200, "not a picture", "image/png");
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1").arg(images.port());
  GridStreamsArguments a = movies(3);
  a.streams[0].streamIcon = base + "/poster.png";
  a.streams[1].streamIcon = base + "/broken.png";
  a.streams[2].streamIcon = "file:///etc/passwd";  // not a web address: never asked
  GridStreams* grid = open(a);
  ASSERT_NE(grid, nullptr);
  grid->grid()->repaint();
  const auto centre = [&](int index) {
    const QRectF tile = grid->grid()->tileRect(index);
    return grid->grid()->grab().toImage().pixelColor(tile.center().toPoint() - QPoint(0, 15));
  };
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        settle();
        grid->grid()->repaint();
        const QColor c = centre(0);
        return c.red() > 230 && c.green() > 100 && c.green() < 160 && c.blue() < 40;
      },
      10000))
      << centre(0).name().toStdString();
  const auto pictureBox = [&](int index) { return grid->grid()->tileRect(index).adjusted(4, 4, -4, -30).toRect(); };
  const auto showsMovieIcon = [&](const QImage& tiles, int index) {
    const QRect grey = pictureBox(index);
    return app::testing::iconMatch(tiles.copy(grey), toolkit::icons::kMovie, QRectF(0, 0, grey.width(), grey.height()),
                                   40) > 0.6;
  };
  // The broken picture's failure comes in on its own time.
  ASSERT_TRUE(toolkit::testing::run_until(
      [&] {
        settle();
        return showsMovieIcon(grid->grid()->grab().toImage(), 1);
      },
      10000));
  const QImage tiles = grid->grid()->grab().toImage();
  const QRect box = pictureBox(0);
  for (const QPoint& near : {box.topLeft() + QPoint(6, 6), QPoint(box.center().x(), box.bottom() - 6),
                             QPoint(box.right() - 6, box.center().y())}) {
    const QColor c = tiles.pixelColor(near);
    EXPECT_TRUE(c.red() > 230 && c.green() > 100 && c.green() < 160 && c.blue() < 40)
        << "the poster covers its box, at " << near.x() << "," << near.y() << ": " << c.name().toStdString();
  }
  // A broken picture and one that is not fetched: the grey box with a movie icon of 40 px.
  for (int index : {1, 2}) {
    const QRect grey = pictureBox(index);
    EXPECT_EQ(tiles.pixelColor(grey.topLeft() + QPoint(6, 6)), QColor(0x3A, 0x3A, 0x3A));
    EXPECT_TRUE(showsMovieIcon(tiles, index)) << index;
  }
  EXPECT_EQ(images.arrived("/poster.png").size(), 1u) << "one request however often it is painted";
  EXPECT_EQ(images.arrived("/broken.png").size(), 1u) << "a failure is not asked again";
}


// A title too long for its tile: only the focused tile shows it whole, wrapped
// upward over its poster; the others keep one cut line. The band above the
// title line is the same in every tile but the focused one.
TEST_F(GridStreamsTest, OnlyTheFocusedTileShowsItsLongTitleWhole) {
  GridStreamsArguments a = movies(3);
  for (auto& movie : a.streams) movie.name = QStringLiteral("The Extraordinarily Long Title Of A Film Cut At Every Width");
  GridStreams* grid = open(a);
  ASSERT_NE(grid, nullptr);
  const auto bandAboveTitle = [&](const QImage& tiles, int index) {
    const QRect tile = grid->grid()->tileRect(index).toRect();
    return tiles.copy(QRect(tile.left() + 8, tile.bottom() - 28 - 40, tile.width() - 16, 40));
  };
  const auto differing = [](const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); y += 2) {
      for (int x = 0; x < a.width(); x += 2) {
        const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
        if (std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60) ++count;
      }
    }
    return count;
  };
  for (int focused : {0, 1}) {
    SCOPED_TRACE(focused);
    if (focused == 1) tap(Qt::Key_Right);
    ASSERT_EQ(grid->grid()->currentIndex(), focused);
    grid->grid()->repaint();
    const QImage tiles = grid->grid()->grab().toImage();
    const int other = focused == 0 ? 1 : 0;
    EXPECT_EQ(differing(bandAboveTitle(tiles, other), bandAboveTitle(tiles, 2)), 0) << "two tiles not focused";
    EXPECT_GT(differing(bandAboveTitle(tiles, focused), bandAboveTitle(tiles, 2)), 50)
        << "the focused title's further lines over its poster";
  }
}
}  // namespace
}  // namespace app::browse
