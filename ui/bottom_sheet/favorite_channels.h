#pragma once
// The window's favourite channels: the core's, as the window's catalog
// service holds them and the lists read them. A favourite is one provider's
// channel: entries match by provider name and stream id, so two providers'
// channels with one id stay apart. GUI thread only.
#include <QList>
#include <QString>

#include "future/future.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// Empty without the window's catalogue layer.
const QList<catalog::XChannelHistory>& favoriteChannels(toolkit::WindowContext& context);
bool isFavoriteChannel(toolkit::WindowContext& context, const QString& providerName, int64_t streamId);
// The list changes at once; completes with whether the core's store took it.
toolkit::Future<bool> addFavoriteChannel(toolkit::WindowContext& context, const catalog::XChannelHistory& entry);
toolkit::Future<bool> removeFavoriteChannel(toolkit::WindowContext& context, const QString& providerName,
                                            int64_t streamId);

}  // namespace app
