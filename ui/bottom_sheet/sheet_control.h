#pragma once
// One focusable control of the playback sheets, drawn by itself: a round
// transport button (icon only, highlighted while focused or hovered) or a
// card (icon above a label, filled in the primary colour while selected,
// with an optional count badge). It owns its focus node; the sheet that makes
// it owns it as a child widget. GUI thread only.
#include <functional>

#include <QColor>
#include <QString>
#include <QWidget>

#include "focus/focus_node.h"

namespace app::sheet {

namespace glyph {
inline constexpr char32_t kMenu = 0xe5d2;
inline constexpr char32_t kReplay30 = 0xe05a;
inline constexpr char32_t kPauseCircle = 0xe035;
inline constexpr char32_t kPlayCircle = 0xe038;
inline constexpr char32_t kStopCircle = 0xe047;
inline constexpr char32_t kForward30 = 0xe057;
inline constexpr char32_t kLiveTv = 0xe639;
inline constexpr char32_t kHistory = 0xe889;
inline constexpr char32_t kSearch = 0xe8b6;
inline constexpr char32_t kFastRewind = 0xe020;
inline constexpr char32_t kSkipPrevious = 0xe045;
inline constexpr char32_t kSkipNext = 0xe044;
inline constexpr char32_t kFirstPage = 0xe5dc;
inline constexpr char32_t kSchedule = 0xe8b5;
inline constexpr char32_t kReplay = 0xe042;
inline constexpr char32_t kFavorite = 0xe87d;
inline constexpr char32_t kFavoriteBorder = 0xe87e;
inline constexpr char32_t kAudiotrack = 0xe3a1;
inline constexpr char32_t kClosedCaption = 0xe01c;
inline constexpr char32_t kSubtitles = 0xe048;
inline constexpr char32_t kGridView = 0xe9b0;
inline constexpr char32_t kDelete = 0xe872;
inline constexpr char32_t kSettings = 0xe8b8;
inline constexpr char32_t kMovie = 0xe02c;
inline constexpr char32_t kPlay = 0xe037;
inline constexpr char32_t kPause = 0xe034;
}  // namespace glyph

class SheetControl : public QWidget {
 public:
  enum class Kind { roundButton, card, placeholder };
  SheetControl(QWidget* parent, Kind kind, const QString& debugLabel);

  toolkit::FocusNode* node() const { return node_; }
  Kind kind() const { return kind_; }

  void setIcon(char32_t icon);
  void setLabel(const QString& label);
  // A card's label of a channel's name and the provider beside it (empty:
  // none), which gives way first when the card is too narrow for both.
  void setChannelLabel(const QString& name, const QString& provider);
  const QString& label() const { return label_; }
  void setTooltipText(const QString& text) { setToolTip(text); }
  void setBadge(int count);
  int badge() const { return badge_; }
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  // Icon colours: at rest, and while focused or hovered (round buttons).
  void setIconColors(const QColor& normal, const QColor& active);
  // A card's icon line: a picture (history cards) is not drawn, only its label.
  std::function<void()> onClick;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  Kind kind_;
  toolkit::FocusNode* node_;
  char32_t icon_ = 0;
  QString label_;
  QString label_provider_;
  int badge_ = 0;
  bool selected_ = false;
  bool hovered_ = false;
  QColor normal_ = Qt::white;
  QColor active_;
};

}  // namespace app::sheet
