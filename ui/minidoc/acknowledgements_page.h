#pragma once
// The acknowledgements: the licence notices of the components the program
// is built on, shown as a MiniDoc on a white page under a small header.
// Keys: up and down scroll by 100, page up and page down by 300 (stopping
// at the ends), back pops the page. GUI thread only.
#include <utility>
#include <vector>

#include <QString>

#include "view/view.h"

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

namespace app {

class DocTextView;

// The acknowledgements text (headings and plain lines, no links or images).
const QString& acknowledgementsText();
// Where the full licence texts lie in it: verbatim, never read as markup.
const std::vector<std::pair<int, int>>& acknowledgementsLicenceRanges();

class AcknowledgementsPage : public toolkit::View {
  Q_OBJECT
 public:
  explicit AcknowledgementsPage(toolkit::WindowContext& context, QWidget* parent = nullptr);

  static void open(toolkit::WindowContext& context);

  int scrollOffset() const;
  toolkit::FocusNode* pageNode() const { return node_; }
  DocTextView* textView() const { return text_; }

 private:
  void scrollBy(int delta);

  toolkit::WindowContext& context_;
  DocTextView* text_ = nullptr;
  toolkit::FocusNode* node_ = nullptr;
};

}  // namespace app
