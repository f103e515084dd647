/*
 * Fills the replaceable callables through which the provider pages reach the network, the guide
 * store and the catalogue client. They answer through futures, so a page does not wait on the GUI
 * thread. Playlist tests and syncEnded report by text, where an empty string means success and
 * other text is the reason to show. Playlist error texts are masked here before they reach a page
 * or the log. How a failure surfaces differs: some callables fail the future, others turn it into
 * an empty or false answer.
 */
#include "providers/provider_probes.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>

#include "catalog/catalog_client.h"
#include "catalog/catalog_window.h"
#include "frame/credential_mask.h"
#include "frame/push_channel.h"
#include "records/xstream_utils.h"
#include "services/http_globals.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "worker/native_worker.h"
#include "zenthra/http_client.h"

namespace app {

using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

QString maskCredentials(const QString& text) {
  return QString::fromStdString(::catalog::log::mask_credentials(text.toStdString()));
}

namespace {
QString formMasked(const QString& url) {
  // As the form shows it, then the log's own masking.
  const qsizetype at = url.indexOf(QStringLiteral("password="));
  return maskCredentials(at < 0 ? url : url.left(at) + QStringLiteral("password=****"));
}
QString errorText(const FutureError& error) { return QString::fromStdString(error.message); }
}  // namespace

// Asks the catalogue client to try the address and turns its answer into a verdict: empty for a
// playlist, otherwise the reason. The checks run from the outside in: call failed, no HTTP answer,
// wrong status, empty body, no playlist entry.
Future<QString> testM3UWithCore(toolkit::WindowContext& context, const QString& url,
                                const QMap<QString, QString>& headers) {
  // Shared with the callback, which reads the elapsed time after this function has returned.
  auto watch = std::make_shared<QElapsedTimer>();
  watch->start();
  const QString shown = formMasked(url);
  logI(QStringLiteral("CACHE_MISS: M3U test data - downloading (URL: ") + shown + ")");
  // The core reads the playlist only up to its first entry: that tells a
  // playlist from anything else, and the whole download is the sync's.
  return catalog::CatalogClient::instance(context).testPlaylist(url, headers).map(
      [watch](const catalog::CatalogResult<QJsonObject>& result) -> QString {
        logI(QStringLiteral("testM3U get file string %1 ms").arg(watch->elapsed()));
        // The client's error may quote the address together with its credentials.
        if (result.isFailure()) return maskCredentials(result.error());
        const QJsonObject answer = result.value();
        const int status = answer.value(QStringLiteral("status")).toInt();
        // A missing status also reads as 0, so an answer without one is treated as no HTTP answer
        // at all.
        if (status == 0) {
          const QString error = answer.value(QStringLiteral("error")).toString();
          return maskCredentials(error.isEmpty() ? QStringLiteral("URL did not return data") : error);
        }
        // A server's error page is no playlist.
        if (status < 200 || status > 299) return QStringLiteral("HTTP %1").arg(status);
        if (answer.value(QStringLiteral("bytes")).toInteger() == 0) return QStringLiteral("URL did not return data");
        // One entry found is enough to call it a playlist; the length in the text below helps to
        // tell a short error page from a large file of another kind.
        if (answer.value(QStringLiteral("entry")).toBool()) return QString();
        return QStringLiteral("M3U did not parse, data length: %1").arg(answer.value(QStringLiteral("length")).toInteger());
      });
}

ProviderProbes::ProviderProbes(toolkit::WindowContext& context) {
  toolkit::WindowContext* window = &context;
  // Becomes null when the context is destroyed, while the plain pointer beside it would not show
  // that.
  QPointer<QObject> alive(&context);
  testM3U = [window, alive](const QString& url) {
    const QMap<QString, QString> headers = alive ? globals(*window).defaultHeaders : QMap<QString, QString>{};
    // Non-empty text, so a closing window counts as a failed test and not as a working playlist.
    if (!alive) return Future<QString>::ready(QStringLiteral("the window is closing"));
    return testM3UWithCore(*window, url, headers);
  };
  testXtream = [](const catalog::ProviderDetails& details) { return catalog::XStreamUtils::testProviderWorking(details); };
  // Runs on the native worker with the timeout in milliseconds and flattens its list into strings.
  // They are not checked here to be addresses; the caller has to sort out others.
  discoverHomeRun = [window](int timeoutMs) {
    return NativeWorker::instance(*window)
        .execute(NativeWorkerAction::homerunDiscover, {{QStringLiteral("timeoutMs"), timeoutMs}})
        .map([](const QVariant& answer) {
          QStringList addresses;
          for (const QVariant& value : answer.toList()) addresses << value.toString();
          return addresses;
        });
  };
  readDiscoverJson = [window, alive](const QString& url) {
    const QMap<QString, QString> headers = alive ? globals(*window).defaultHeaders : QMap<QString, QString>{};
    std::shared_ptr<zenthra::HttpClient> client = globalHttpClient();
    // Without a shared client, one is made for this request.
    if (!client) client = std::make_shared<zenthra::HttpClient>();
    // Copies of a promise share one result, so the callbacks can complete it after this function
    // has returned.
    Promise<QJsonObject> result;
    client->get(url, headers, false)
        .then(
            nullptr,
            [result](const zenthra::HttpResponse& response) {
              // An error page could itself be valid JSON, so the status is checked before the body
              // is parsed.
              if (response.statusCode < 200 || response.statusCode > 299)
                return result.fail(QStringLiteral("HTTP %1").arg(response.statusCode).toStdString());
              const QJsonDocument document = QJsonDocument::fromJson(response.body.toUtf8());
              if (!document.isObject()) return result.fail("discover.json is not a JSON object");
              result.complete(document.object());
            },
            [result](const FutureError& error) { result.fail(error); });
    return result.future();
  };
  guideMeta = [window]() {
    Promise<std::optional<QJsonObject>> result;
    NativeWorker& worker = NativeWorker::instance(*window);
    // Asked before the stores are ready, the answer is "no data" at once rather than a request to
    // a worker that cannot serve it.
    if (!worker.isRunning() || !worker.storesReady()) return Future<std::optional<QJsonObject>>::ready(std::nullopt);
    worker.execute(NativeWorkerAction::epgGetMeta)
        .then(
            nullptr,
            [result](const QVariant& answer) {
              // An answer that is not a map means that there is no guide data, which is not an
              // error.
              if (answer.typeId() != QMetaType::QVariantMap) return result.complete(std::nullopt);
              result.complete(QJsonObject::fromVariantMap(answer.toMap()));
            },
            [result](const FutureError& error) {
              logW(QStringLiteral("[NativeEpgStore] getMeta failed: ") + errorText(error));
              // The failure is only logged: the caller sees the same nullopt as for an empty
              // store.
              result.complete(std::nullopt);
            });
    return result.future();
  };
  guideCoverage = [window]() {
    catalog::CatalogWindow* layer = globals(*window).catalog;
    // No catalogue layer gives an empty object, not a failure.
    if (!layer) return Future<QJsonObject>::ready({});
    return layer->bootstrap().fetchProviderEpgDataCoverageNative();
  };
  runGuideRetention = [window]() {
    Promise<int> result;
    NativeWorker::instance(*window)
        .execute(NativeWorkerAction::epgRunRetentionPolicy)
        .then(
            nullptr,
            [result](const QVariant& answer) {
              // Tells a real 0, nothing removed, from an answer that is no number, which toInt()
              // also turns into 0.
              bool ok = false;
              const int removed = answer.toInt(&ok);
              // The core answers -1 when it could not run the policy.
              if (!ok || removed < 0) return result.fail("the guide store refused the retention policy");
              result.complete(removed);
            },
            [result](const FutureError& error) { result.fail(error); });
    return result.future();
  };
  refreshProvider = [window](const QString& providerName) {
    catalog::CatalogWindow* layer = globals(*window).catalog;
    // Without a running client nothing can be started, and false says so.
    if (!layer || !layer->client()) return Future<bool>::ready(false);
    return catalog::CatalogClient::instance(*window).refreshCatalog(true, {providerName});
  };
  // Answers when the named provider's sync reaches its complete or failed stage. It hears only
  // events that arrive after the subscription, so it has to be called before the sync can end.
  syncEnded = [window](const QString& providerName) {
    Promise<QString> ended;
    // The subscription lives until the provider's last record arrives.
    auto subscription = std::make_shared<toolkit::Subscription>();
    *subscription = catalog::CatalogClient::instance(*window).events().subscribe(
        nullptr, [ended, providerName, subscription](const QJsonValue& event) mutable {
          const QJsonObject object = event.toObject();
          const QString type = object.value(QStringLiteral("type")).toString();
          if (type != QLatin1String(push_channel::event::kSyncProgress)) return;
          const QJsonObject data = object.value(QStringLiteral("data")).toObject();
          // The stream carries the records of all providers, and other syncs may run at the same
          // time.
          if (data.value(QStringLiteral("provider")).toString() != providerName) return;
          const QString stage = data.value(QStringLiteral("stage")).toString();
          const bool complete = stage == QLatin1String(push_channel::sync_stage::kComplete);
          // Stages in between are progress only; the wait goes on.
          if (!complete && stage != QLatin1String(push_channel::sync_stage::kFailed)) return;
          // The subscription is dropped a turn later, so a second final record can still arrive
          // here; the promise must not be completed twice.
          if (!ended.future().isReady()) {
            const QString message = data.value(QStringLiteral("message")).toString();
            // A failure without a message gets a text of its own, because an empty string would
            // read as success.
            ended.complete(complete ? QString() : message.isEmpty() ? QStringLiteral("Sync failed") : message);
          }
          // Dropped after this call returns: the stream may be walking its listeners.
          QTimer::singleShot(0, [subscription] { *subscription = toolkit::Subscription(); });
        });
    return ended.future();
  };
}

}  // namespace app
