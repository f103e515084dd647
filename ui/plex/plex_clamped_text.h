#pragma once
// A paragraph of at most `maxLines` lines at the width it is given, the
// last one cut with an ellipsis when the text goes on; lines are spaced at
// `lineHeight` times the font's pixel size. Its height follows its width.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace app {

class PlexClampedText : public QWidget {
 public:
  PlexClampedText(const QString& text, int pixelSize, QColor colour, int maxLines, double lineHeight,
                  QWidget* parent = nullptr);
  // The lines as drawn at the current width.
  QStringList shownLines() const { return linesFor(width()); }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList linesFor(int width) const;
  int lineStep() const;

  QString text_;
  QColor colour_;
  int maxLines_;
  double lineHeight_;
};

}  // namespace app
