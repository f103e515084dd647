#include "bottom_sheet/favorite_channels.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"

namespace app {

namespace {

toolkit::Future<bool> store(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  if (!g.prefs) return toolkit::Future<bool>::ready(false);
  QJsonArray array;
  for (const auto& entry : g.favorites) array.append(entry.toJson());
  return g.prefs->setString("favorites", QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

bool matches(const catalog::XChannelHistory& entry, const QString& providerName, int64_t streamId) {
  return entry.providerName == providerName && entry.channel.streamId == streamId;
}

}  // namespace

QList<catalog::XChannelHistory>& favoriteChannels(toolkit::WindowContext& context) {
  Globals& g = globals(context);
  if (g.favoritesLoaded || !g.prefs) return g.favorites;
  g.favoritesLoaded = true;
  const QString text = g.prefs->getString("favorites").value_or(QString());
  if (text.isEmpty()) return g.favorites;
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
  for (const QJsonValue& value : document.array()) {
    try {
      g.favorites.append(catalog::XChannelHistory::fromJson(value.toObject()));
    } catch (const std::exception& error) {
      logE(QString("Skipping a stored favourite: ") + error.what());
    }
  }
  return g.favorites;
}

bool isFavoriteChannel(toolkit::WindowContext& context, const QString& providerName, int64_t streamId) {
  for (const auto& entry : favoriteChannels(context)) {
    if (matches(entry, providerName, streamId)) return true;
  }
  return false;
}

toolkit::Future<bool> addFavoriteChannel(toolkit::WindowContext& context, const catalog::XChannelHistory& entry) {
  favoriteChannels(context).append(entry);
  return store(context);
}

toolkit::Future<bool> removeFavoriteChannel(toolkit::WindowContext& context, const QString& providerName,
                                            int64_t streamId) {
  favoriteChannels(context).removeIf(
      [&](const catalog::XChannelHistory& entry) { return matches(entry, providerName, streamId); });
  return store(context);
}

}  // namespace app
