/*
 * Builds stream URLs from a provider's account and tests whether that account works. The test is a
 * chain: getProviderBasics fetches the account data off the GUI thread and folds each failure into
 * an object with "caught_error", then testProviderWorking looks for a refusal, and messageForError
 * words what remains. An empty result text stands for success.
 */
#include "records/xstream_utils.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"

namespace app::catalog {

QString encodeUriComponent(const QString& text) {
  // Qt already leaves letters, digits and - . _ ~ alone; the second argument adds the other
  // exceptions. The result is plain ASCII, so Latin-1 loses nothing.
  return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!~*'()")));
}

QString XStreamUtils::getStreamURLBase(const ProviderDetails& provider) {
  // Without the encoding, a slash in the user name or password would add a path segment.
  return zenthra::Zenthra::normalizeUrl(provider.url) + QStringLiteral("/series/") +
         encodeUriComponent(provider.username) + QStringLiteral("/") + encodeUriComponent(provider.password);
}

QString XStreamUtils::buildStreamUrl(const ProviderDetails& provider, const XStream& item) {
  if (!item.link.isEmpty()) return item.link;
  bool ok = false;
  // An empty, non-numeric or overflowing id clears ok, and the URL is then built with id 0.
  const qint64 id = item.streamId.toLongLong(&ok, 10);
  // Other types, an empty one or "live" included, are built as movies.
  const QString kind =
      item.streamType.toLower() == QLatin1String("series") ? QStringLiteral("series") : QStringLiteral("movie");
  return zenthra::Zenthra::xstreamBuildStreamUrl(provider.url, provider.username, provider.password, ok ? id : 0,
                                                 kind, item.containerExtension);
}

toolkit::Future<QJsonObject> XStreamUtils::getProviderBasics(const ProviderDetails& provider) {
  // Copies for the task, which can run after the caller's provider is gone.
  const QString url = provider.url;
  const QString user = provider.username;
  const QString password = provider.password;
  toolkit::Promise<QJsonObject> answer;
  auto caught = [](const QString& text) { return QJsonObject{{"caught_error", text}}; };
  zenthra::runOffGui([url, user, password] { return zenthra::Zenthra::xstreamGetProviderBasics(url, user, password); })
      .then(
          nullptr,
          [answer, caught](const QString& body) {
            // Handled before parsing, which would otherwise report a less helpful syntax error.
            if (body.isEmpty()) return answer.complete(caught(QStringLiteral("Failed to fetch provider basics")));
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
            if (error.error != QJsonParseError::NoError) return answer.complete(caught(error.errorString()));
            if (document.isObject()) return answer.complete(document.object());
            // A list parses without error but is no account object: [1,2] ends in the type "List".
            const QString type = document.isArray() ? QStringLiteral("List") : QStringLiteral("Null");
            answer.complete(caught(QStringLiteral("Unexpected provider basics payload type: ") + type));
          },
          [answer, caught](const toolkit::FutureError& e) {
            // Completes instead of failing, so callers handle one kind of answer.
            answer.complete(caught(QString::fromStdString(e.message)));
          });
  return answer.future();
}

QString XStreamUtils::messageForError(const QString& error) {
  QString message = error;
  if (message.contains(QLatin1String("Invalid statusCode: 511")))
    message = QStringLiteral("Invalid username or password, authentication failed.");
  // Runs on the possibly replaced text, so when both codes occur the 511 advice wins. Texts with
  // neither code pass unchanged.
  if (message.contains(QLatin1String("Invalid statusCode: 404")))
    return QStringLiteral("Invalid URL - Not Found 404 error, check your URL.");
  return message;
}

toolkit::Future<QString> XStreamUtils::testProviderWorking(const ProviderDetails& provider) {
  toolkit::Promise<QString> answer;
  const QString name = provider.name;
  getProviderBasics(provider).then(nullptr, [answer, name](const QJsonObject& basics) {
    // Panels refuse a wrong account with "auth": 0 in user_info, under 200 or 401 alike,
    // some with words of their own, which say it best.
    const QJsonObject user = basics.value(QStringLiteral("user_info")).toObject();
    const QJsonValue auth = user.value(QStringLiteral("auth"));
    // Matches 0, "0" with or without blanks, and false. A missing "auth" is Undefined and matches
    // none of them.
    if ((auth.isDouble() && auth.toDouble() == 0) || (auth.isString() && auth.toString().trimmed() == QLatin1String("0")) ||
        (auth.isBool() && !auth.toBool())) {
      const QString words = user.value(QStringLiteral("message")).toString().trimmed();
      return answer.complete(words.isEmpty() ? QStringLiteral("Wrong user name or password for ") + name : words);
    }
    if (!basics.contains(QStringLiteral("caught_error"))) return answer.complete(QString());
    const QJsonValue error = basics.value(QStringLiteral("caught_error"));
    // Texts come from getProviderBasics; another type can only stem from the panel's own object,
    // which is passed through as received.
    if (!error.isString()) return answer.fail("caught_error is not a text");
    answer.complete(messageForError(error.toString()));
  });
  return answer.future();
}

}  // namespace app::catalog
