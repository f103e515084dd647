#pragma once
// What the host's title-bar search box needs of the search list in the
// right drawer: the list widget implements it next to QWidget, and the
// channel client finds it with a dynamic_cast. Both calls act after the next
// frame and do nothing once the list is gone. GUI thread only.
#include <QString>

namespace app {

class SearchTextTarget {
 public:
  virtual ~SearchTextTarget() = default;
  // Puts the text into the search field when it differs from what it holds.
  virtual void setSearchText(const QString& text) = 0;
  virtual void requestSearchInputFocus() = 0;
};

}  // namespace app
