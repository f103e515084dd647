/*
 * Passes text from the title band to the search list in the end drawer, opening the drawer if
 * needed. Focus is requested on a timer after the text is set, and each delayed step checks a
 * QPointer because the list may be gone by then.
 */
#include "search/title_bar_search.h"

#include <QPointer>

#include "home/main_home_page.h"
#include "search/search_list.h"
#include "window_context/window_context.h"

namespace app {

void openTitleBarSearch(toolkit::WindowContext& context, const QString& text) {
  QPointer<MyHomePage> shell = context.service<HomePageRef>().state;
  if (!shell) return;
  QPointer<SearchList> list;
  if (!shell->isEndDrawerOpen()) {
    list = qobject_cast<SearchList*>(shell->openSearchList());
    if (!list) return;
    // Empty text only opens the drawer; an already open list does receive it, through the branch
    // below.
    if (text.isEmpty()) return;
    toolkit::WindowContext* window = &context;
    list->addPostFrameCallback([list, text, window] {
      if (!list) return;
      list->setSearchText(text);
      window->clock().singleShot(toolkit::Millis(100), list, [list] {
        if (list) list->requestSearchInputFocus();
      });
    });
    return;
  }
  list = qobject_cast<SearchList*>(shell->searchList());
  if (!list) return;
  list->setSearchText(text);
  context.clock().singleShot(toolkit::Millis(100), list, [list] {
    if (list) list->requestSearchInputFocus();
  });
}

}  // namespace app
