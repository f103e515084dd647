/*
 * Sends one POST to the local server and turns the answer into a future that completes or fails.
 * The status is judged first, then the first character of the body behind any blanks; a refused
 * body is quoted, shortened, in the error text. The callbacks share the promise and hold no other
 * state.
 */
#include "services/management_api_probe.h"

#include <QUrl>

#include "rest/rest_client.h"
#include "utils/logger.h"

namespace app {
namespace {

constexpr toolkit::Millis kProbeLimit{4000};

QString excerptOf(const QString& body) {
  QString text = body;
  // Line breaks become two visible characters, which keeps the error on one log line. The limit of
  // 120 is applied afterwards and counts both.
  text.replace(QLatin1Char('\n'), QStringLiteral("\\n")).replace(QLatin1Char('\r'), QStringLiteral("\\r"));
  return text.left(120);
}

// A body of blanks alone becomes empty and so passes the probe.
QString leftTrimmed(const QString& text) {
  qsizetype start = 0;
  while (start < text.size() && text.at(start).isSpace()) ++start;
  return text.mid(start);
}

}  // namespace

toolkit::Future<toolkit::Done> assertManagementApiReady(toolkit::RestClient& rest, int port) {
  const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/auth").arg(port));
  toolkit::Promise<toolkit::Done> verdict;
  rest.post(url, QByteArrayLiteral("{}"), {{"Content-Type", "application/json"}}, kProbeLimit)
      .then(
          nullptr,
          [verdict, port](const toolkit::RestResponse& response) {
            // Has to come before the look at the body: a 404 with a JSON body would otherwise
            // pass.
            if (response.status == 404) {
              return verdict.fail(
                  QStringLiteral(
                      "NativeVodProxy: management API route probe failed: POST /api/auth returned 404 on port %1")
                      .arg(port)
                      .toStdString());
            }
            const QString body = leftTrimmed(response.text());
            // Only the first character is tested; the JSON is not parsed.
            if (!body.isEmpty() && !body.startsWith(QLatin1Char('{')) && !body.startsWith(QLatin1Char('['))) {
              return verdict.fail((QStringLiteral("NativeVodProxy: management API route probe returned non-JSON "
                                                  "response (status=%1, body=\"")
                                       .arg(response.status) +
                                   excerptOf(body) + QStringLiteral("\")"))
                                      .toStdString());
            }
            logI(QStringLiteral("[NativeVodProxy] Management API probe OK (status=%1)").arg(response.status),
                 QStringLiteral("NATIVE_PROXY"));
            verdict.complete({});
          },
          [verdict](const toolkit::FutureError& error) { verdict.fail(error); });
  return verdict.future();
}

}  // namespace app
