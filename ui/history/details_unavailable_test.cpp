// A list entry that cannot become a details page, opened by the watch
// history's and the search's own openers: a toast says so and no page is
// pushed (before, a placeholder page titled "Movie: <title>" opened).
#include <gtest/gtest.h>

#include <QJsonObject>

#include "details/details_pages.h"
#include "history/watch_history_dialog.h"
#include "navigator/navigator.h"
#include "search/search_services.h"
#include "support/ui_test_window.h"
#include "utils/details_unavailable.h"
#include "window_context/window_context.h"

namespace app {
namespace {

class DetailsUnavailableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    navigator().push(new QWidget, toolkit::RouteOptions{toolkit::RouteKind::Page, "/"});
    details::registerDetailsPages(window.context());
  }
  toolkit::Navigator& navigator() { return window.context().navigator(); }
  void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  QStringList toasts() { return window.context().toasts().texts(); }
  toolkit::testing::UiTestWindow window;
};

TEST_F(DetailsUnavailableTest, WatchHistoryEntryWithAnUnreadableRecordToastsAndStays) {
  WatchHistoryPorts ports;
  ports.ensureDefaults(window.context());
  // The movie page cannot read a record whose "link" is not a text.
  const QVariantMap arguments{{"item", QJsonObject{{"name", "Harbor Lights"}, {"stream_id", "7"}, {"link", 5}}},
                              {"providerName", "Panel"}};
  ports.openDetails("/stream_details", arguments);
  settle();
  EXPECT_EQ(navigator().routes().size(), 1u) << "no page pushed";
  EXPECT_EQ(toasts(), QStringList{detailsUnavailableText("Harbor Lights")});
}

TEST_F(DetailsUnavailableTest, SearchRowWithoutItsRecordToastsAndStays) {
  SearchServices services;
  services.ensureDefaults(window.context());
  for (const auto& [route, name] : {std::pair<QString, QString>{"/stream_details", "Evening Film"},
                                     std::pair<QString, QString>{"/series_details", "Night Show"}}) {
    // A row that names an entry but carries neither a movie nor a series record.
    XChannelSearch row;
    row.providerName = QString("Panel");
    row.channel = catalog::XChannel{};
    row.channel->name = name;
    services.openDetails(route, row);
    settle();
    EXPECT_EQ(navigator().routes().size(), 1u) << route.toStdString();
    EXPECT_TRUE(toasts().contains(detailsUnavailableText(name))) << toasts().join("|").toStdString();
  }
}

}  // namespace
}  // namespace app
