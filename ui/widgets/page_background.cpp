/*
 * Fills a page's rectangle with the theme colour, read anew on each call.
 */
#include "widgets/page_background.h"

#include <QPainter>
#include <QWidget>

#include "theme/theme_colors.h"
#include "window_context/window_context.h"

namespace app {

void paintPageBackground(QPainter& painter, const QWidget& page) {
  toolkit::WindowContext* context = toolkit::WindowContext::of(&page);
  // An invalid colour also stands for a missing window, so the one test below covers both cases.
  const QColor background = context ? context->theme().colors().backgroundColor : QColor();
  painter.fillRect(page.rect(), background.isValid() ? background : QColor(18, 22, 28));
}

}  // namespace app
