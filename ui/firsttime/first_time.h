#pragma once
// The screen a user meets while no provider exists: five large cards, one
// per way of adding content, sized for a television and driven by arrows,
// select and back. It is the home body while the catalogue is empty and is
// also pushed as an ordinary page ("/first_time").
//
// Its size follows the window and the text scale: a = shorter side / 600
// (0.5..1), s = a / textScale (0.45..1), so a larger text scale shrinks the
// cards instead of letting them overflow; card metrics grow with
// t = (s - 0.45) / 0.55. Windows whose shorter side is under 600 are compact
// (no explanatory box).
//
// Back pops the screen when it was pushed as a page; as the home body it
// hands over to the video display once a provider exists, else it says to
// add one first. The shell owns the widget; GUI thread only.
#include <vector>

#include <QPointer>
#include <QWidget>

namespace toolkit {
class FocusNode;
class FocusScope;
class WindowContext;
}  // namespace toolkit

namespace app {

struct FirstTimeScale {
  double s = 1.0;
  double t = 1.0;
  bool compact = false;
  static FirstTimeScale of(QSize window, double textScale);
};

class FirstTime : public QWidget {
  Q_OBJECT
 public:
  // `textScale` stands for the system's text scale (1 = normal).
  explicit FirstTime(toolkit::WindowContext& context, double textScale = 1.0, QWidget* parent = nullptr);

  static QWidget* make(toolkit::WindowContext& context) { return new FirstTime(context); }

  FirstTimeScale scale() const;
  void setTextScale(double textScale);
  toolkit::FocusScope* rootNode() const { return root_; }
  // The cards in order; each is named by its title.
  const std::vector<QWidget*>& cards() const { return cards_; }
  bool explanationShown() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void build();
  void relayout();
  void moveFocus(int step);
  void runCard(int index);
  void _handleBackKey();

  toolkit::WindowContext& context_;
  double text_scale_;
  toolkit::FocusScope* root_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* box_ = nullptr;
  QWidget* hint_ = nullptr;
  std::vector<QWidget*> cards_;
  bool shown_once_ = false;
};

}  // namespace app
