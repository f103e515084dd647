#pragma once
// The title band's search box reaching the search drawer: with the end
// drawer closed, a new search list opens there; after the next frame, for a
// non-empty text, the list takes the text and 100 ms later asks for the
// field's focus. An open search list takes the same two calls; an end drawer
// that shows the menu is left alone. GUI thread only.
#include <QString>

namespace toolkit {
class WindowContext;
}

namespace app {

void openTitleBarSearch(toolkit::WindowContext& context, const QString& text);

}  // namespace app
