/*
 * Replaces a colour's alpha, clamping opacity first, so 1.5 gives full alpha.
 */
#include "theme/theme_colors.h"

#include <algorithm>

namespace toolkit {

QColor withOpacity(const QColor& color, double opacity) {
  QColor out = color;
  out.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return out;
}

}  // namespace toolkit
