#pragma once
// The row look shared by the two filter lists: a state mark (visible: green
// with an open eye, hidden: grey with a crossed eye, partly filtered:
// orange with an outlined eye), a title and an optional subtitle, a blue
// highlight on the selected row. Painting only.
#include <QPainter>
#include <QRect>
#include <QString>

namespace app {

enum class FilterMark { visible, hidden, partial };

void paintFilterRow(QPainter& painter, const QRect& rect, FilterMark mark, const QString& title,
                    const QString& subtitle, bool selected, bool chevron);

}  // namespace app
