// Remote presses over the real home shell: they act as the keys would. Down
// at the bare video opens the full sheet, back closes it, and up inside the
// open search drawer moves the focus there as an arrow key does.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "search/search_list.h"
#include "search/search_services.h"
#include "services/control_bridge.h"
#include "testing/shell_fixture.h"

namespace app {
namespace {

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

class RemoteOverTheShell : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.searchList = makeSearchList;
    window->context().service<SearchServices>().catalog = std::make_unique<OneRowCatalog>();
    testing::ShellFixture::SetUp();
    ControlBridge::Hooks hooks;
    hooks.player = [] { return nullptr; };
    bridge = std::make_unique<ControlBridge>(context(), hooks);
  }
  void TearDown() override {
    bridge.reset();
    testing::ShellFixture::TearDown();
  }
  void press(const char* action) {
    bridge->execute(QJsonObject{{"kind", "remote_action"}, {"action", action}});
    settle();
    advance(50);
  }
  std::unique_ptr<ControlBridge> bridge;
};

TEST_F(RemoteOverTheShell, PressesActAsTheKeysWould) {
  press("down");
  EXPECT_TRUE(shell->bsState().isOpen());
  EXPECT_TRUE(shell->bsState().fullSize());
  press("back");
  EXPECT_FALSE(shell->bsState().isOpen());

  host.send("search_query_changed", std::string("news"));
  advance(200);
  auto* list = qobject_cast<SearchList*>(shell->searchList());
  ASSERT_NE(list, nullptr);
  advance(300);
  ASSERT_FALSE(list->results().isEmpty());
  key(Qt::Key_Down);
  ASSERT_EQ(focused(), "SearchResultsFocus");
  press("up");  // from the first row up to the filter bar, as the arrow does
  EXPECT_EQ(focused(), "FilterButtonsFocus");
  EXPECT_EQ(list->focusedFilterIndex(), 1);
  press("back");
  EXPECT_FALSE(shell->isEndDrawerOpen());
}

}  // namespace
}  // namespace app
