#include "utils/form_validators.h"

#include <QUrl>

namespace app::FormValidators {

std::optional<QString> validateUrl(const QString& text, const QString& kind) {
  if (text.isEmpty() || text == QStringLiteral("http://")) return std::nullopt;
  const QUrl url(text, QUrl::StrictMode);
  // A text without a scheme parses as a relative reference whose path does
  // not begin with "/" (a host and a path) or is refused outright.
  if (url.isValid() && !url.scheme().isEmpty() && url.path().startsWith(QLatin1Char('/'))) return std::nullopt;
  return QStringLiteral("Provide a valid ") + kind + QStringLiteral(" URL");
}

std::optional<QString> validateUsername(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("Provide a username");
  return std::nullopt;
}

std::optional<QString> validatePassword(const QString& text) {
  if (text.isEmpty()) return QStringLiteral("Provide a password");
  return std::nullopt;
}

}  // namespace app::FormValidators
