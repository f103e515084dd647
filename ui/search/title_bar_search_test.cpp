// The title band's search box reaching the home shell: the search drawer
// opens over the whole window, takes the text and the focus, and back
// closes it; a second text goes to the open drawer.

#include <gtest/gtest.h>

#include "search/search_list.h"
#include "search/search_services.h"
#include "ui_support/shell_fixture.h"

namespace app {
namespace {

class NoCatalog : public SearchCatalog {
 public:
  bool hasClient() const override { return false; }
  toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>> searchAll(const QStringList&, int,
                                                                               const QString&) override {
    return toolkit::Future<catalog::CatalogResult<catalog::SearchAllResult>>::ready({});
  }
  toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>> fetchEpgBatch(const QStringList&, const QDateTime&,
                                                                           const QDateTime&) override {
    return toolkit::Future<catalog::CatalogResult<catalog::EpgBatch>>::ready({});
  }
  bool providerEnabled(const QString&) const override { return true; }
  int providerCount() const override { return 0; }
};

class TitleBarSearch : public testing::ShellFixture {
 protected:
  void SetUp() override {
    screens.searchList = makeSearchList;
    window->context().service<SearchServices>().catalog = std::make_unique<NoCatalog>();
    testing::ShellFixture::SetUp();
  }
};

TEST_F(TitleBarSearch, TheBoxOpensAFullWidthDrawerThatTakesTheTextAndTheFocus) {
  host.send("search_query_changed", std::string("news"));
  settle();
  ASSERT_TRUE(shell->isEndDrawerOpen());
  auto* list = qobject_cast<SearchList*>(shell->searchList());
  ASSERT_NE(list, nullptr);
  advance(200);
  EXPECT_EQ(list->text(), "news");
  EXPECT_EQ(focused(), "SearchTextFieldFocus");
  EXPECT_EQ(list->window()->width(), window->root()->width());
  EXPECT_EQ(list->width(), window->root()->width()) << "the search fills the window, not the menu's 360 px";
  EXPECT_EQ(context().service<FocusService>().highestPriorityZone(), FocusZone::search);

  host.send("search_query_changed", std::string("sport"));  // the open drawer takes the next text
  advance(200);
  EXPECT_EQ(qobject_cast<SearchList*>(shell->searchList()), list);
  EXPECT_EQ(list->text(), "sport");

  key(Qt::Key_Down);  // "No results found" (no catalogue): the results take the focus
  EXPECT_EQ(focused(), "SearchResultsFocus");
  key(Qt::Key_Escape);
  advance(50);
  EXPECT_FALSE(shell->isEndDrawerOpen());
  EXPECT_EQ(shell->searchList(), nullptr);
}

}  // namespace
}  // namespace app
