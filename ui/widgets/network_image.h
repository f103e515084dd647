#pragma once
// Image widgets of the shared image functions:
// - `NetworkImage` shows a picture of the window's image cache, scaled down
//   to fit its box (aspect kept, centred); while it loads and when loading
//   fails it shows the optional fallback widget (or nothing);
// - `StillImage` shows a decoded picture the same way;
// - `IconBox` paints one icon of the Material icon font, centred.
// GUI thread only; the image cache (the window's) must outlive the widget.

#include <functional>

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace toolkit {
class ImageCache;
}

namespace app {

class NetworkImage : public QWidget {
  Q_OBJECT
 public:
  // `decodeSize`: the size the picture is decoded at (invalid: as it comes).
  NetworkImage(toolkit::ImageCache& cache, const QString& url, QSize box, QSize decodeSize,
               std::function<QWidget*()> fallback, QWidget* parent = nullptr);

  const QString& url() const { return url_; }
  bool hasImage() const { return !image_.isNull(); }
  bool failed() const { return failed_; }

 signals:
  void loaded();
  void loadFailed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void showFallback();

  QString url_;
  QImage image_;
  bool failed_ = false;
  std::function<QWidget*()> fallback_factory_;
  QPointer<QWidget> fallback_;
};

class StillImage : public QWidget {
  Q_OBJECT
 public:
  StillImage(QImage image, QSize box, QWidget* parent = nullptr);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

class IconBox : public QWidget {
  Q_OBJECT
 public:
  IconBox(char32_t codePoint, int iconSize, const QColor& color, QSize box, QWidget* parent = nullptr);
  char32_t codePoint() const { return code_point_; }
  int iconSize() const { return icon_size_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  char32_t code_point_;
  int icon_size_;
  QColor color_;
};

}  // namespace app
