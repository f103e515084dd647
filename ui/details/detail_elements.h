#pragma once
// The three display elements the movie and series pages share:
// `DetailHeader` (cover, title with an optional badge, the rating line and
// the page's own rows under it), `MetadataSection` (a labelled text block
// that takes no room when its value is empty) and `DetailActionButton` (the
// raised icon button of a page action, coloured by its flags and focus).
//
// They fetch nothing and call nothing but the button's `onPressed`. Titles,
// plots and cast come from providers and are always drawn as plain text.
// The parent owns each element; the button owns its focus node (named by the
// page) and the page keeps a pointer to it. GUI thread only.
#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

namespace toolkit {
class FocusNode;
class WindowContext;
}  // namespace toolkit

class QLabel;

namespace app::details {

namespace icons {
inline constexpr char32_t kPlayCircleFilled = 0xe038;
inline constexpr char32_t kPlayArrow = 0xe037;
inline constexpr char32_t kDownloading = 0xf001;
inline constexpr char32_t kDownload = 0xf090;
inline constexpr char32_t kVisibility = 0xe8f4;
inline constexpr char32_t kVisibilityOff = 0xe8f5;
inline constexpr char32_t kRefresh = 0xe5d5;
inline constexpr char32_t kMoreVert = 0xe5d4;
inline constexpr char32_t kTv = 0xe333;
inline constexpr char32_t kMovie = 0xe02c;
inline constexpr char32_t kCheck = 0xe5ca;
inline constexpr char32_t kExpandMore = 0xe5cf;
inline constexpr char32_t kExpandLess = 0xe5ce;
inline constexpr char32_t kError = 0xe000;
inline constexpr char32_t kBrokenImage = 0xe3ad;
}  // namespace icons

// A cover or backdrop from an address: http(s) in any case through the
// window's image cache, decoded at most `maxSize`; anything else, or a
// failed load, shows `fallbackIcon` in grey (none: a dark box).
class DetailImage : public QWidget {
  Q_OBJECT
 public:
  DetailImage(toolkit::WindowContext& context, const QString& url, QSize maxSize, char32_t fallbackIcon,
              int fallbackIconSize, QWidget* parent = nullptr);
  bool hasImage() const { return !image_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  char32_t fallback_;
  int fallback_size_;
  int radius_ = 0;
  friend class DetailHeader;
};

class DetailHeader : public QWidget {
  Q_OBJECT
 public:
  // `badge` (may be null) is shown at the end of the title line.
  DetailHeader(toolkit::WindowContext& context, const QString& title, const QString& rating, const QString& cover,
               const QList<QWidget*>& children, QWidget* badge = nullptr, QWidget* parent = nullptr);
  const QString& title() const { return title_; }
  QString ratingLine() const { return QStringLiteral("Rating: ") + rating_; }
  // The details answer may bring the rating the list's record lacked.
  void setRating(const QString& rating);

 private:
  QString title_;
  QString rating_;
  QLabel* rating_label_ = nullptr;
};

// "7.5", "8.0": one decimal for a whole number, as many as it has otherwise.
QString ratingText(double rating);

class MetadataSection : public QWidget {
  Q_OBJECT
 public:
  MetadataSection(const QString& label, const QString& value, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  const QString& value() const { return value_; }

 private:
  QString label_;
  QString value_;
};

class DetailActionButton : public QWidget {
  Q_OBJECT
 public:
  DetailActionButton(const QString& focusLabel, QWidget* parent = nullptr);

  toolkit::FocusNode* focusNode() const { return node_; }
  void set(char32_t icon, const QString& label, std::function<void()> onPressed, bool isPrimary, bool isWatched);
  void setAutofocusOn(bool autofocus);
  const QString& label() const { return label_; }
  bool enabledAction() const { return static_cast<bool>(on_pressed_); }
  bool isPrimary() const { return primary_; }
  bool isWatched() const { return watched_; }
  // Runs the callback when there is one.
  void press();
  // The background colour for the current flags and focus.
  QColor background() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  toolkit::FocusNode* node_;
  char32_t icon_ = 0;
  QString label_;
  std::function<void()> on_pressed_;
  bool primary_ = false;
  bool watched_ = false;
};

// A small rounded label ("Watched", "Complete", "3/10").
QWidget* makeBadge(const QString& text, const QColor& color, QWidget* parent = nullptr);

}  // namespace app::details
