#include "home/core_reset.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include "rest/rest_client.h"
#include "zenthra/content_store.h"
#include "zenthra/settings_store.h"

namespace app {

CoreReset::CoreReset(toolkit::RestClient& rest, std::function<zenthra::ContentStore*()> content,
                     std::function<zenthra::SettingsStore*()> settings, std::function<QString()> serverUrl)
    : rest_(rest), content_(std::move(content)), settings_(std::move(settings)), server_url_(std::move(serverUrl)) {}

toolkit::Future<toolkit::Done> CoreReset::resetCore() {
  try {
    if (zenthra::ContentStore* content = content_ ? content_() : nullptr) {
      for (const QJsonValue& provider : content->listProviders()) {
        const qint64 id = provider.toObject().value("id").toInteger(-1);
        if (id >= 0) content->pruneProvider(id);
      }
      // A pruned provider's favourites stay in the core (they name it by id
      // only), so they go one by one.
      for (const QJsonValue& value : content->getFavorites(QString())) {
        const QJsonObject favourite = value.toObject();
        content->removeFavorite(favourite.value("provider_id").toInteger(), favourite.value("stream_id").toInteger(),
                                favourite.value("type").toString());
      }
    }
    if (zenthra::SettingsStore* settings = settings_ ? settings_() : nullptr) {
      // An empty value reads as absent for text, number and flag alike.
      const QJsonObject all = QJsonDocument::fromJson(settings->getAllJson().toUtf8()).object();
      for (auto it = all.begin(); it != all.end(); ++it) settings->set(it.key(), QString());
    }
  } catch (const std::exception& error) {
    return toolkit::Future<toolkit::Done>::failed({toolkit::FutureError::Kind::Failed, error.what()});
  }
  const QString origin = server_url_ ? server_url_() : QString();
  if (origin.isEmpty()) return toolkit::Future<toolkit::Done>::ready({});
  // A sign-in attempt makes the server drop the tokens of the passcode that
  // is no longer set; its answer ("not configured") is expected.
  toolkit::Promise<toolkit::Done> promise;
  rest_.post(QUrl(origin + "/api/auth"), QByteArrayLiteral("{\"code\":\"\"}"), {{"Content-Type", "application/json"}})
      .then(
          nullptr, [promise](const toolkit::RestResponse&) { promise.complete({}); },
          [promise](const toolkit::FutureError&) { promise.complete({}); });
  return promise.future();
}

}  // namespace app
