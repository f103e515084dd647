#include "constants/app_strings.h"

namespace app {

QString AppStrings::format(const QString& text, const QVariantList& arguments) {
  QString result = text;
  qsizetype from = 0;
  for (const QVariant& argument : arguments) {
    const qsizetype at = result.indexOf("%s", from);
    if (at < 0) break;
    const QString replacement = argument.isNull() ? QStringLiteral("null") : argument.toString();
    result.replace(at, 2, replacement);
    from = at + replacement.size();  // a "%s" inside an argument is not a placeholder
  }
  return result;
}

}  // namespace app
