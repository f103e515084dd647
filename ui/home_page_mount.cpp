#include "home_page_mount.h"

#include <QPainter>

#include "theme/fonts.h"
#include "window_context/window_context.h"

namespace app {
namespace {

// Stands in for the home shell until it is mounted here: a transparent page
// over the video with the product name in the corner.
class HomePagePlaceholder : public QWidget {
 public:
  explicit HomePagePlaceholder(toolkit::WindowContext& context) : context_(context) {
    setObjectName(QStringLiteral("MyHomePage"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto& colors = context_.theme().colors();
    painter.setPen(colors.textColor.isValid() ? colors.textColor : QColor(Qt::white));
    painter.setFont(toolkit::textFont(20, QFont::Bold));
    painter.drawText(rect().adjusted(24, 24, -24, -24), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Orvel"));
  }

 private:
  toolkit::WindowContext& context_;
};

}  // namespace

HomePage makeHomePage(toolkit::WindowContext& context) { return {new HomePagePlaceholder(context), nullptr}; }

}  // namespace app
