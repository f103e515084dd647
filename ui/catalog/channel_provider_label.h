#pragma once
// A channel's name in the lists that mix providers (search, Watch History,
// the live sheet's strip): with its provider beside it where more than one
// provider is configured, so two providers' channels of one name are told
// apart. GUI-thread only (the window's catalogue service is read).
#include <QString>

class QFontMetrics;

namespace toolkit {
class WindowContext;
}

namespace app::catalog {

QString channelNameWithProvider(const QString& name, const QString& provider, int providerCount);
QString channelNameWithProvider(toolkit::WindowContext& context, const QString& name, const QString& provider);

// The provider to show beside a channel's name: `provider`, or empty where
// fewer than two providers are configured.
QString providerBesideName(toolkit::WindowContext& context, const QString& provider);

// The name with its provider (empty: none) in `width` pixels of `metrics`:
// what cannot fit is taken from the provider's name, so the channel's name
// stays whole; a name too long by itself is shortened and shown alone.
QString fittedNameWithProvider(const QFontMetrics& metrics, const QString& name, const QString& provider, int width);

}  // namespace app::catalog
