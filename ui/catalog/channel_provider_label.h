#pragma once
// A channel's name in the lists that mix providers (search, Watch History,
// the live sheet's strip): with its provider beside it where more than one
// provider is configured, so two providers' channels of one name are told
// apart. GUI-thread only (the window's catalogue service is read).
#include <QString>

namespace toolkit {
class WindowContext;
}

namespace app::catalog {

QString channelNameWithProvider(const QString& name, const QString& provider, int providerCount);
QString channelNameWithProvider(toolkit::WindowContext& context, const QString& name, const QString& provider);

}  // namespace app::catalog
