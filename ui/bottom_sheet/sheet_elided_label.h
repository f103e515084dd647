#pragma once
// A one-line label that keeps its whole text and elides it to the width it
// is given, again on every resize. A plain QLabel fed an elided text keeps
// that text (and asks for only its width) after the layout widens it.
// GUI thread only; owned by its parent widget.
#include <QLabel>

namespace app::sheet {

class SheetElidedLabel : public QLabel {
 public:
  explicit SheetElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void elide();
  QString full_;
};

}  // namespace app::sheet
