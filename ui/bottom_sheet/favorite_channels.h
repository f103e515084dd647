#pragma once
// The window's favourite channels (`Globals::favorites`), kept in the
// preference "favorites" as a JSON array of channel history entries (keys
// p, c, t, x). A favourite is one provider's channel: entries match by
// provider name and stream id, so two providers' channels with one id stay
// apart. GUI thread only.
#include <QList>
#include <QString>

#include "future/future.h"
#include "records/xchannel.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// The list, read from the preferences the first time.
QList<catalog::XChannelHistory>& favoriteChannels(toolkit::WindowContext& context);
bool isFavoriteChannel(toolkit::WindowContext& context, const QString& providerName, int64_t streamId);
// Appends or removes, then stores the whole list; completes with the write.
toolkit::Future<bool> addFavoriteChannel(toolkit::WindowContext& context, const catalog::XChannelHistory& entry);
toolkit::Future<bool> removeFavoriteChannel(toolkit::WindowContext& context, const QString& providerName,
                                            int64_t streamId);

}  // namespace app
