#pragma once
// A long markdown-lite text (headings and plain lines, no links or images)
// painted as one widget: the text is split into display lines once per
// width, and a paint draws only the lines in view, so a text of hundreds of
// kilobytes opens within a frame. Headings ("# ", "## ", as MiniDoc reads
// them) are bold and larger; plain lines are monospaced and wrap at the
// last blank that fits (or hard, for a word wider than the view).
//
// Scrolling: `scrollBy` animates 200 ms with ease-in-out on the window's
// clock from the current offset and stops at the ends; the wheel scrolls at
// once. The thumb of the scroll bar is always painted. The view takes no
// focus: its page routes the keys. GUI thread only; the window context
// must outlive the view.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <QFont>
#include <QString>
#include <QWidget>

namespace toolkit {
class Tween;
class WindowContext;
}  // namespace toolkit

namespace app {

struct DocTextLine {
  enum Kind : std::uint8_t { plain, h1, h2 };
  int start = 0;   // into the text
  int length = 0;  // characters shown
  Kind kind = plain;
  bool operator==(const DocTextLine&) const = default;
};

// Character ranges [first, second) of a text that hold plain lines only:
// verbatim texts (a licence file's "# " comments are no headings there).
using DocPlainRanges = std::vector<std::pair<int, int>>;

// The display lines of `text` with at most `columns` characters per plain
// line (columns below 1 count as 1); a line that starts inside one of
// `plain` (ascending, not overlapping) is plain whatever it begins with.
// Pure; linear in the text's length.
std::vector<DocTextLine> layoutDocText(const QString& text, int columns, const DocPlainRanges& plain = {});

class DocTextView : public QWidget {
  Q_OBJECT
 public:
  DocTextView(toolkit::WindowContext& context, QString text, DocPlainRanges plain = {}, QWidget* parent = nullptr);
  ~DocTextView() override;

  int scrollOffset() const { return offset_; }
  int maxScrollOffset() const;
  void scrollBy(int delta);
  // The lines of the current layout (laid out for the current width).
  const std::vector<DocTextLine>& lines() const;
  const QString& text() const { return text_; }
  // The text of display line `index`.
  QString lineText(int index) const;
  // Index of the first line painted at the top of the view.
  int firstVisibleLine() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void ensureLayout() const;
  int lineHeight(DocTextLine::Kind kind) const;
  void setOffset(int offset);

  toolkit::WindowContext& context_;
  QString text_;
  DocPlainRanges plain_ranges_;
  QFont plain_;
  QFont h1_;
  QFont h2_;
  int offset_ = 0;
  std::unique_ptr<toolkit::Tween> tween_;
  // Laid out lazily for `laidColumns_`; `tops_` has one more entry than
  // `lines_` (the content's height last).
  mutable int laidColumns_ = -1;
  mutable std::vector<DocTextLine> lines_;
  mutable std::vector<int> tops_;
};

}  // namespace app
