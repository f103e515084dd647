#pragma once
// The checks of the provider forms. Each answers nothing for an acceptable
// text, else the message the form toasts. Pure; any thread.
#include <optional>

#include <QString>

namespace app::FormValidators {

// Acceptable: the empty text, "http://" (each form decides itself whether a
// URL is required), and a URI with a scheme whose path begins with "/". A URL
// of scheme, host and port alone is refused; with "/" appended it passes.
// Else "Provide a valid <kind> URL".
std::optional<QString> validateUrl(const QString& text, const QString& kind);
std::optional<QString> validateUsername(const QString& text);  // "Provide a username"
std::optional<QString> validatePassword(const QString& text);  // "Provide a password"

}  // namespace app::FormValidators
