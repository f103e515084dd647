/*
 * Puts questions about the catalogue and the guide to the local core over HTTP, hands it the
 * providers, and passes on the events of its socket. `request` takes a question through port,
 * transport, status, decoding and parsing, and turns what goes wrong into a failure value.
 * Categories, summaries and coverage share `resultGeneration_`: a sync or change event raises it,
 * so an answer asked for earlier is not cached. Guide windows have their own way through
 * `EpgState`: they are queued, grouped by window, sent group after group and settled once each.
 * `start` needs its order: port, socket, then provider posts.
 */
#include "catalog/catalog_client.h"

#include <cmath>

#include <QJsonDocument>
#include <QJsonObject>

#include "frame/push_channel.h"
#include "services/local_vod_proxy_manager.h"
#include "rest/json_reader.h"
#include "utils/async_json.h"
#include "utils/logger.h"
#include "websocket/web_socket_client.h"
#include "window_context/window_context.h"

namespace app::catalog {

using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Millis;
using toolkit::Promise;
using toolkit::RestResponse;

namespace {

constexpr qint64 kHourMs = 3'600'000;
// Bounds what a bad answer can put into the log; a whole page of markup would bury the other
// lines.
constexpr int kLoggedBodyChars = 120;

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Query values go out percent-encoded by us, so that "+", "&" and "=" in a
// search text reach the core as themselves.
void addEncoded(QUrlQuery& query, const QString& key, const QString& value, const QByteArray& keep = {}) {
  // Characters in `keep` stay as they are; `fetchEpgBatch` uses this for the commas between its
  // ids. The encoded text is plain ASCII, so reading it as Latin-1 loses nothing.
  query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value, keep)));
}

// An undefined value is told as "null" as well, through the default case.
QString jsonTypeName(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Array: return QStringLiteral("array");
    case QJsonValue::Object: return QStringLiteral("object");
    case QJsonValue::String: return QStringLiteral("string");
    case QJsonValue::Double: return QStringLiteral("number");
    case QJsonValue::Bool: return QStringLiteral("bool");
    default: return QStringLiteral("null");
  }
}

// The body is cut first and escaped afterwards, so the logged text can be longer than the limit:
// each line break becomes two characters. The escaping keeps the entry on one log line.
void logInvalidJsonBody(const QString& label, const QString& body) {
  QString head = body.left(kLoggedBodyChars);
  head.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  head.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  logE(QStringLiteral("CatalogClient: Invalid JSON response for ") + label + QStringLiteral(": ") + head);
}

// Why the core refused a request: the "error" of its JSON answer (a full
// disk, a member it does not take), else the status alone. A 503 or 504 is
// told by its status: callers tell a missing connection from it.
QString refusalOf(const toolkit::RestResponse& response) {
  if (response.status == 503 || response.status == 504) return QStringLiteral("HTTP %1").arg(response.status);
  // A body that is no JSON, or no object, gives an empty object here and so an empty error. A
  // status 400 with {"error": "disk full"} is told as "disk full", a 400 with a web page as "HTTP
  // 400".
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  const QString error = document.object().value(QStringLiteral("error")).toString();
  return error.isEmpty() ? QStringLiteral("HTTP %1").arg(response.status) : error;
}

// The body as JSON, or none (each reason logged once).
std::optional<QJsonValue> safeDecodeBody(const QByteArray& bytes, const QString& label) {
  const QString body = QString::fromUtf8(bytes);
  qsizetype first = 0;
  while (first < body.size() && body.at(first).isSpace()) ++first;
  const QStringView trimmed = QStringView(body).mid(first);
  // A body that is blank or starts with "::" is logged as a warning and not as an error. The
  // caller still gets no value, so `request` ends in a failure.
  if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("::"))) {
    logW(QStringLiteral("CatalogClient: Empty/heartbeat response for ") + label);
    return std::nullopt;
  }
  // Only an object or an array is accepted at the top, so a bare `true` or a page of markup is
  // turned away before the parser sees it.
  if (trimmed.front() != QLatin1Char('{') && trimmed.front() != QLatin1Char('[')) {
    logInvalidJsonBody(label, trimmed.toString());
    return std::nullopt;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    logE(QStringLiteral("CatalogClient: JSON decode failed for ") + label + QStringLiteral(": ") + error.errorString());
    logInvalidJsonBody(label, trimmed.toString());
    return std::nullopt;
  }
  // The first character was a brace or a bracket and the parse succeeded, so what is not an array
  // here is an object.
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

// Logs the mismatch and leaves it to the caller to build the failure, since each caller has a
// result type of its own.
bool expectKind(const QJsonValue& value, bool wantArray, const QString& label) {
  if (wantArray ? value.isArray() : value.isObject()) return true;
  logE(QStringLiteral("CatalogClient: Expected JSON ") + (wantArray ? "array" : "object") + QStringLiteral(" for ") +
       label + QStringLiteral(", got ") + jsonTypeName(value));
  return false;
}

template <typename T>
QList<T> decodeList(const QJsonArray& array, T (*fromJson)(const QJsonObject&)) {
  QList<T> list;
  list.reserve(array.size());
  for (const QJsonValue& element : array) {
    // One bad element gives up the whole list: the exception ends in `request`, which makes it a
    // failure. A shortened list would look like a complete answer and could be cached as one.
    if (!element.isObject()) throw toolkit::JsonReadError("an element is not an object");
    list.append(fromJson(element.toObject()));
  }
  return list;
}

// One channel's events of a guide batch. A malformed event is left out (its
// reader logs it) so that it cannot cost every other channel of the request
// its programmes.
QList<EpgEventDto> decodeEventsSkippingBad(const QString& epgChannelId, const QJsonArray& array) {
  QList<EpgEventDto> events;
  events.reserve(array.size());
  int skipped = 0;
  for (const QJsonValue& element : array) {
    try {
      if (!element.isObject()) throw toolkit::JsonReadError("an element is not an object");
      events.append(EpgEventDto::fromJson(element.toObject()));
    } catch (const std::exception&) {
      ++skipped;
    }
  }
  // One line for each channel with its count, in place of a line for each event.
  if (skipped > 0) {
    logW(QStringLiteral("CatalogClient: fetchEpgBatch skipped %1 malformed event(s) of channel ").arg(skipped) +
         epgChannelId);
  }
  return events;
}

// Integer as it is, else its text parsed as a decimal integer, else 0.
qint64 countOf(const QJsonObject& entry, const char* key) {
  const QJsonValue value = entry.value(QLatin1String(key));
  // The fraction is cut off, so 3.9 counts as 3. The text "3.9" takes the next branch, is no
  // integer there and counts as 0.
  if (value.isDouble()) return static_cast<qint64>(value.toDouble());
  if (value.isString()) {
    bool ok = false;
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
  }
  return 0;
}

}  // namespace

// ---- guide state ----

struct CatalogClient::EpgState {
  using Result = CatalogResult<QList<EpgEventDto>>;
  // One question waiting to be sent. Its window is given in whole hours since the epoch, and `key`
  // with `serial` leads back to its entry in `waiting`.
  struct Pending {
    QString epgChannelId;
    qint64 startHour = 0;
    qint64 endHour = 0;
    QString key;
    // Tells two questions with the same key apart, which occur when the guide is dropped while the
    // first is still unanswered.
    quint64 serial = 0;
    Promise<Result> promise;
  };
  // The future that later askers of the same window share in place of a question of their own.
  struct Waiting {
    quint64 serial = 0;
    Future<Result> future;
  };
  // The first outcome of a question wins: it is cached when it is an answer
  // (a failure or a time-out is asked again next time), and the waiting
  // entry goes, but only when it is still this question's.
  void settle(const QString& key, quint64 serial, const Promise<Result>& promise, const Result& result, Millis now) {
    // The batch answer and the time-out both end here, and the later of the two finds the promise
    // completed. A late answer is therefore not cached either.
    if (promise.future().isReady()) return;
    promise.complete(result);
    // A question from before the last drop still answers those who wait for it, but its events may
    // be outdated and are not kept. If `nextSerial` was 8 at the drop, serial 7 is not cached and
    // serial 8 is.
    if (result.answered() && serial >= firstCurrentSerial) cache.insert(key, {result.value(), now});
    forget(key, serial);
  }
  // After a drop the key may belong to a newer question. Erasing by key alone would remove that
  // entry, and the next asker would send the same question once more.
  void forget(const QString& key, quint64 serial) {
    auto found = waiting.find(key);
    if (found != waiting.end() && found->serial == serial) waiting.erase(found);
  }
  // Age is checked when an entry is read. An entry past its age stays until a new answer
  // overwrites it or `dropEpgWindows` clears the map.
  QHash<QString, TimedEntry<QList<EpgEventDto>>> cache;
  QHash<QString, Waiting> waiting;  // by window key, while unanswered
  quint64 nextSerial = 1;
  // Questions of a lower serial were asked before the guide last changed.
  quint64 firstCurrentSerial = 1;
  std::vector<Pending> queue;
  toolkit::Timer batchTimer;
  // When the first question of the present queue came in. It is set again only when a question
  // meets an empty queue, and it bounds how long later questions can put off the flush.
  Millis firstQueuedAt{0};
};

// ---- construction ----

CatalogClient& CatalogClient::instance(toolkit::WindowContext& context) { return context.service<CatalogClient>(); }

// The port source keeps a reference to the context and asks the proxy anew for each request, so
// the context must outlive the client.
CatalogClient::CatalogClient(toolkit::WindowContext& context)
    : CatalogClient(context.rest(), context.clock(),
                    [&context] { return LocalVodProxyManager::instance(context).ensureProxy(); }) {}

// `port` may be empty. Requests then end as "local server unavailable", and `connect` is done at
// once without opening anything.
CatalogClient::CatalogClient(toolkit::RestClient& rest, toolkit::Clock& clock, PortSource port, QObject* parent)
    : QObject(parent),
      rest_(rest),
      clock_(clock),
      port_(std::move(port)),
      socket_(std::make_unique<toolkit::WebSocketClient>()),
      epg_(std::make_unique<EpgState>()) {
  socketSubscriptions_.push_back(socket_->textFrames().subscribe(this, [this](const QString& frame) {
    // A frame that cannot be decoded goes no further. One that decodes but is not an object has an
    // empty type: it leaves the caches alone and is still passed on.
    if (auto value = safeJsonDecodeEvent(frame, QStringLiteral("CATALOG_WS"))) {
      const QString type = value->toObject().value(QStringLiteral("type")).toString();
      // The caches are emptied before the event goes out. A listener that asks again because of
      // the event would otherwise be given the answer from before the change.
      if (type == QLatin1String(push_channel::event::kSyncProgress) ||
          type == QLatin1String(push_channel::event::kCatalogChanged)) catalogueChanged();
      events_.add(*value);
    }
  }));
  QObject::connect(socket_.get(), &toolkit::WebSocketClient::failed, this, [](const QString& message) {
    logE(QStringLiteral("CatalogClient: WS connection error: ") + message);
  });
  QObject::connect(socket_.get(), &toolkit::WebSocketClient::disconnected, this,
                   [] { logI(QStringLiteral("CatalogClient: WS disconnected")); });
}

// Raising the generation works on requests under way in two ways: their answers are no longer
// cached, and later questions get another flight key and so do not join them. Guide windows are
// not touched here; `dropEpgWindows` does that.
void CatalogClient::catalogueChanged() {
  ++resultGeneration_;
  categoriesCache_.clear();
  summariesCache_.clear();
  coverageCache_.reset();
}

// The generation is part of the key, so a question asked after a change starts its own request.
// The key "false:false:name" runs as "false:false:name#4" in generation 4 and as
// "false:false:name#5" after the next change.
QString CatalogClient::flightKey(const QString& key) const {
  return key + QLatin1Char('#') + QString::number(resultGeneration_);
}

// The flag is shared with the parser of `saveProvider`, which can run after the client is gone and
// looks at the flag before it touches `given_`.
CatalogClient::~CatalogClient() {
  *alive_ = false;
  // Ends the frame handler while the caches and the event stream it writes to still exist; the
  // members are destroyed after this body.
  socketSubscriptions_.clear();
}

// ---- transport ----

Future<QUrl> CatalogClient::apiUrl(const QString& path, const QUrlQuery& query) {
  // This failed future reaches the error branch of `request`, which logs it and answers with a
  // failure value.
  if (!port_) return Future<QUrl>::failed(FutureError{FutureError::Kind::Failed, "no local server"});
  return port_().map([path, query](const int& port) {
    QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(port) + path);
    // Without this check a question that has no parameters would get an address ending in a bare
    // "?".
    if (!query.isEmpty()) url.setQuery(query);
    return url;
  });
}

// Transport trouble is logged here and becomes an empty optional, so the future is not failed. A
// status is no trouble at this level: a 404 or 500 comes back as a response for the caller to
// judge.
Future<std::optional<RestResponse>> CatalogClient::send(const QByteArray& method, const QUrl& url,
                                                        const QByteArray& body, Millis timeout) {
  Promise<std::optional<RestResponse>> promise;
  const toolkit::RestHeaders headers =
      method == "POST" ? toolkit::RestHeaders{{"Content-Type", "application/json"}} : toolkit::RestHeaders{};
  rest_.send(method, url, body, headers, timeout)
      .then(
          nullptr, [promise](const RestResponse& response) { promise.complete(response); },
          [promise, method, url, timeout](const FutureError& error) {
            const QString where = url.toString();
            const QString message = QString::fromStdString(error.message);
            if (error.kind == FutureError::Kind::TimedOut) {
              logE(QStringLiteral("CatalogClient: HTTP %1 timed out after %2s: ")
                       .arg(QString::fromLatin1(method))
                       .arg(timeout.count() / 1000) +
                   where);
            } else if (error.kind == FutureError::Kind::Network) {
              logE(QStringLiteral("CatalogClient: Network error: ") + message + QStringLiteral(" for ") + where);
            } else {
              logE(QStringLiteral("CatalogClient: HTTP %1 failed: ").arg(QString::fromLatin1(method)) + message +
                   QStringLiteral(" for ") + where);
            }
            promise.complete(std::nullopt);
          });
  return promise.future();
}

Future<std::optional<RestResponse>> CatalogClient::getWithTimeout(const QUrl& url, Millis timeout) {
  return send("GET", url, {}, timeout);
}

Future<std::optional<RestResponse>> CatalogClient::postWithTimeout(const QUrl& url, const QByteArray& body) {
  return send("POST", url, body, kRequestTimeout);
}

// The comparison is strict, so an entry of exactly `age` counts as stale.
bool CatalogClient::isFresh(Millis storedAt, Millis age) const { return clock_.now() - storedAt < age; }

// The steps are checked in order, and the first that goes wrong decides the failure and its
// reason. Callers therefore look at the `CatalogResult` and need no error branch on the future.
template <typename T>
Future<CatalogResult<T>> CatalogClient::request(RequestSpec spec,
                                                std::function<CatalogResult<T>(const QJsonValue&)> parse) {
  Promise<CatalogResult<T>> promise;
  const QString label = spec.label;
  apiUrl(spec.path, spec.query)
      .then(
          this,
          [this, promise, spec, parse](const QUrl& url) {
            // The outer continuation is bound to the client because it calls `send`. The inner one
            // is bound to nothing and captures no `this`, so an answer can still complete the
            // promise when the client is gone. A parser that uses the client has to guard itself,
            // as in `saveProvider`.
            send(spec.method, url, spec.body, spec.timeout)
                .then(nullptr, [promise, spec, parse](const std::optional<RestResponse>& response) {
                  if (!response) {
                    promise.complete(CatalogResult<T>::failure(QStringLiteral("no answer")));
                    return;
                  }
                  // This has to come before the general status check, which would make the 404 a
                  // failure. For a question that sets the flag, "not found" is a proper answer
                  // without content.
                  if (response->status == 404 && spec.notFoundIsEmpty) {
                    promise.complete(CatalogResult<T>::empty());
                    return;
                  }
                  // Nothing but 200 is read as an answer; other success codes, such as 204, end
                  // here too.
                  if (response->status != 200) {
                    promise.complete(CatalogResult<T>::failure(refusalOf(*response)));
                    return;
                  }
                  auto value = safeDecodeBody(response->body, spec.label);
                  if (!value) {
                    promise.complete(CatalogResult<T>::failure(QStringLiteral("undecodable answer")));
                    return;
                  }
                  // Parsers report a wrong shape by throwing. Caught here, it becomes a failure
                  // with its text; otherwise the promise would stay open and the caller would keep
                  // waiting.
                  try {
                    promise.complete(parse(*value));
                  } catch (const std::exception& error) {
                    logE(QStringLiteral("CatalogClient: ") + spec.label + QStringLiteral(" failed: ") +
                         QString::fromUtf8(error.what()));
                    promise.complete(CatalogResult<T>::failure(QString::fromUtf8(error.what())));
                  }
                });
          },
          [promise, label](const FutureError& error) {
            logE(QStringLiteral("CatalogClient: ") + label + QStringLiteral(" failed: local server unavailable: ") +
                 QString::fromStdString(error.message));
            // The result carries a fixed text, while the underlying error goes to the log line
            // above.
            promise.complete(CatalogResult<T>::failure(QStringLiteral("local server unavailable")));
          });
  return promise.future();
}

namespace {

// Parsers: the body must be the JSON kind the question expects.
template <typename T>
std::function<CatalogResult<QList<T>>(const QJsonValue&)> listOf(QString label, T (*fromJson)(const QJsonObject&)) {
  // The label and the reader are captured by value, because the parser runs long after this call
  // has returned.
  return [label, fromJson](const QJsonValue& value) {
    if (!expectKind(value, true, label)) return CatalogResult<QList<T>>::failure(QStringLiteral("not a JSON array"));
    QList<T> list = decodeList(value.toArray(), fromJson);
    // An empty list is still an answer and is marked as such, so that callers can tell "nothing
    // there" from a failure.
    const bool empty = list.isEmpty();
    return CatalogResult<QList<T>>::answered(std::move(list), empty);
  };
}

template <typename T>
std::function<CatalogResult<std::optional<T>>(const QJsonValue&)> oneOf(QString label,
                                                                        T (*fromJson)(const QJsonObject&)) {
  // There is no empty case here: an object is read as the value, and "not found" comes from the
  // 404 rule of `request` where a question sets it.
  return [label, fromJson](const QJsonValue& value) {
    if (!expectKind(value, false, label)) {
      return CatalogResult<std::optional<T>>::failure(QStringLiteral("not a JSON object"));
    }
    return CatalogResult<std::optional<T>>::of(fromJson(value.toObject()));
  };
}

std::function<CatalogResult<QJsonObject>(const QJsonValue&)> rawObject(QString label) {
  return [label](const QJsonValue& value) {
    if (!expectKind(value, false, label)) return CatalogResult<QJsonObject>::failure(QStringLiteral("not a JSON object"));
    const QJsonObject object = value.toObject();
    // The object {} counts as an answer without content, which `fetchSummaries` does not cache.
    return CatalogResult<QJsonObject>::answered(object, object.isEmpty());
  };
}

std::function<CatalogResult<QJsonArray>(const QJsonValue&)> rawArray(QString label) {
  return [label](const QJsonValue& value) {
    if (!expectKind(value, true, label)) return CatalogResult<QJsonArray>::failure(QStringLiteral("not a JSON array"));
    const QJsonArray array = value.toArray();
    return CatalogResult<QJsonArray>::answered(array, array.isEmpty());
  };
}

}  // namespace

// ---- categories and pages ----

Future<CatalogResult<QList<CategorySummaryDto>>> CatalogClient::getCategories(ContentType type,
                                                                              const CatalogFilter& filter) {
  using Result = CatalogResult<QList<CategorySummaryDto>>;
  // The key holds each argument that changes the answer: type, both flags and sort. A new filter
  // field has to be added here, or two different questions would share one cached answer.
  const QString typeName = apiTypeName(type);
  const QString key = typeName + ':' + flagText(filter.includeHidden) + ':' + flagText(filter.includeAdult) + ':' +
                      filter.sort;
  auto cached = categoriesCache_.constFind(key);
  if (cached != categoriesCache_.constEnd() && isFresh(cached->storedAt, kResultCacheAge)) {
    // Only answers with content were put into this cache, so the hit can be handed out as a value
    // without a check for emptiness.
    return Future<Result>::ready(Result::of(cached->value));
  }
  // Equal questions share one request while it runs. The generation is copied when the question is
  // asked, so the continuation can see whether an event arrived in the meantime.
  return inflightCategories_.run(flightKey(key), [this, key, typeName, filter, generation = resultGeneration_] {
    QUrlQuery query;
    query.addQueryItem("type", typeName);
    query.addQueryItem("include_hidden", flagText(filter.includeHidden));
    query.addQueryItem("include_adult", flagText(filter.includeAdult));
    addEncoded(query, "sort", filter.sort);
    const QString label = QStringLiteral("getCategories(") + typeName + ')';
    Promise<Result> promise;
    request<QList<CategorySummaryDto>>({"/catalog/categories", query, label},
                                       listOf(label, &CategorySummaryDto::fromJson))
        .then(this, [this, key, promise, generation](const Result& result) {
          // Only an answer with content replaces what the cache holds, and
          // only while the catalogue has not changed since it was asked.
          if (result.hasValue() && generation == resultGeneration_)
            categoriesCache_.insert(key, {result.value(), clock_.now()});
          // Completed after the cache is filled, so a caller that asks again from its continuation
          // finds the entry. An empty answer is passed on but not stored, so the next question
          // goes to the core.
          promise.complete(result);
        });
    return promise.future();
  });
}

Future<CatalogResult<QList<CategorySummaryDto>>> CatalogClient::fetchCategories(const CatalogFilter& filter) {
  return getCategories(ContentType::Live, filter);
}

namespace {
// A failure keeps its reason. Emptiness is worked out again from the converted list, so an empty
// answer stays an answer and does not turn into a failure.
template <typename To>
CatalogResult<QList<To>> convertCategories(const CatalogResult<QList<CategorySummaryDto>>& result) {
  if (result.isFailure()) return CatalogResult<QList<To>>::failure(result.error());
  QList<To> converted;
  converted.reserve(result.value().size());
  for (const auto& category : result.value()) converted.append(To::fromCategory(category));
  const bool empty = converted.isEmpty();
  return CatalogResult<QList<To>>::answered(std::move(converted), empty);
}
}  // namespace

Future<CatalogResult<QList<VodCategorySummaryDto>>> CatalogClient::fetchVodCategories(const QString& sort) {
  // The two `false` leave out hidden and adult categories. The cache holds the list as
  // `getCategories` stores it, so the conversion below runs again on a cached answer.
  return getCategories(ContentType::Vod, {false, false, sort})
      .map([](const CatalogResult<QList<CategorySummaryDto>>& result) {
        return convertCategories<VodCategorySummaryDto>(result);
      });
}

Future<CatalogResult<QList<SeriesCategorySummaryDto>>> CatalogClient::fetchSeriesCategories(const QString& sort) {
  return getCategories(ContentType::Series, {false, false, sort})
      .map([](const CatalogResult<QList<CategorySummaryDto>>& result) {
        return convertCategories<SeriesCategorySummaryDto>(result);
      });
}

namespace {
QUrlQuery itemsQuery(const QString& type, qint64 categoryId, int limit, int offset, const CatalogFilter& filter) {
  QUrlQuery query;
  query.addQueryItem("type", type);
  query.addQueryItem("category_id", QString::number(categoryId));
  query.addQueryItem("limit", QString::number(limit));
  query.addQueryItem("offset", QString::number(offset));
  query.addQueryItem("include_hidden", flagText(filter.includeHidden));
  query.addQueryItem("include_adult", flagText(filter.includeAdult));
  addEncoded(query, "sort", filter.sort);
  return query;
}

// Example: category 7, offset 100, limit 50 without hidden or adult entries gives
// "7:100:50:false:false:" followed by the sort. The kind of content is missing because channels,
// movies and series each have their own set of running requests.
QString pageKey(qint64 categoryId, int offset, int limit, const CatalogFilter& filter) {
  return QStringLiteral("%1:%2:%3:").arg(categoryId).arg(offset).arg(limit) + flagText(filter.includeHidden) + ':' +
         flagText(filter.includeAdult) + ':' + filter.sort;
}
}  // namespace

Future<CatalogResult<QList<ChannelSummaryDto>>> CatalogClient::getChannels(qint64 categoryId, int limit, int offset,
                                                                           const CatalogFilter& filter) {
  // Pages are shared while a request runs but not cached, so a repeated question after the answer
  // goes to the core again.
  return inflightChannels_.run(flightKey(pageKey(categoryId, offset, limit, filter)), [=, this] {
    return request<QList<ChannelSummaryDto>>(
        {"/catalog/items", itemsQuery("live", categoryId, limit, offset, filter), "getChannels"},
        listOf(QStringLiteral("getChannels"), &ChannelSummaryDto::fromJson));
  });
}

Future<CatalogResult<QList<VodSummaryDto>>> CatalogClient::getVodItems(qint64 categoryId, int limit,
                                                                       const QString& sort) {
  const CatalogFilter filter{false, false, sort};
  // Movies are asked from offset 0, so a larger `limit` is the way to get more of them.
  return inflightVod_.run(flightKey(pageKey(categoryId, 0, limit, filter)), [=, this] {
    return request<QList<VodSummaryDto>>({"/catalog/items", itemsQuery("vod", categoryId, limit, 0, filter), "getVodItems"},
                                         listOf(QStringLiteral("getVodItems"), &VodSummaryDto::fromJson));
  });
}

Future<CatalogResult<QList<SeriesSummaryDto>>> CatalogClient::getSeriesItems(qint64 categoryId, int limit,
                                                                             const QString& sort) {
  const CatalogFilter filter{false, false, sort};
  return inflightSeries_.run(flightKey(pageKey(categoryId, 0, limit, filter)), [=, this] {
    return request<QList<SeriesSummaryDto>>(
        {"/catalog/items", itemsQuery("series", categoryId, limit, 0, filter), "getSeriesItems"},
        listOf(QStringLiteral("getSeriesItems"), &SeriesSummaryDto::fromJson));
  });
}

Future<CatalogResult<QJsonObject>> CatalogClient::fetchSummaries(const QString& sort) {
  using Result = CatalogResult<QJsonObject>;
  // The two flags are fixed for this question, so the sort is the one part of the key that varies.
  // They must match the query built below.
  const QString key = QStringLiteral("false:false:") + sort;
  auto cached = summariesCache_.constFind(key);
  if (cached != summariesCache_.constEnd() && isFresh(cached->storedAt, kResultCacheAge)) {
    return Future<Result>::ready(Result::of(cached->value));
  }
  return inflightSummaries_.run(flightKey(key), [this, key, sort, generation = resultGeneration_] {
    QUrlQuery query;
    query.addQueryItem("include_hidden", "false");
    query.addQueryItem("include_adult", "false");
    addEncoded(query, "sort", sort);
    Promise<Result> promise;
    request<QJsonObject>({"/catalog/summaries", query, "fetchSummaries"}, rawObject("fetchSummaries"))
        .then(this, [this, key, promise, generation](const Result& result) {
          // The same rule as for categories: an empty document or one from before a change reaches
          // the caller but not the cache.
          if (result.hasValue() && generation == resultGeneration_)
            summariesCache_.insert(key, {result.value(), clock_.now()});
          promise.complete(result);
        });
    return promise.future();
  });
}

// ---- search, details, location ----

Future<CatalogResult<SearchAllResult>> CatalogClient::searchAll(const QStringList& contentTypes, int limit,
                                                                const QString& query) {
  // The text travels inside a JSON body, so it needs no percent-encoding, unlike the searches that
  // send it in the address.
  QJsonObject body{{"query", query}, {"limit", limit}, {"include_hidden", false}, {"include_adult", false}};
  // With no types given the field is left out altogether instead of being sent as an empty list.
  if (!contentTypes.isEmpty()) body.insert("contentTypes", QJsonArray::fromStringList(contentTypes));
  RequestSpec spec{"/search", {}, "searchAll", "POST", QJsonDocument(body).toJson(QJsonDocument::Compact)};
  return request<SearchAllResult>(std::move(spec), [](const QJsonValue& value) {
    using Result = CatalogResult<SearchAllResult>;
    if (!expectKind(value, false, "searchAll")) return Result::failure("not a JSON object");
    const QJsonObject answer = value.toObject();
    const QJsonValue results = answer.value("results");
    // "success" has to be the JSON value true; the text "true" or the number 1 is taken as a
    // refusal. Missing or null results are refused in the same way, even beside a success.
    if (answer.value("success") != QJsonValue(true) || results.isNull() || results.isUndefined()) {
      return Result::failure("the search was refused");
    }
    // Results of another kind are a malformed answer and not a refusal. The exception is logged by
    // `request` and its text becomes the reason of the failure.
    if (!results.isObject()) throw toolkit::JsonReadError("\"results\" is not an object");
    const toolkit::JsonReader reader(results.toObject());
    SearchAllResult found;
    // The three lists stand or fall together: a bad element in one of them throws and costs the
    // whole search.
    found.channels = decodeList(reader.array({"channels"}), &ChannelSummaryDto::fromJson);
    found.vod = decodeList(reader.array({"vod"}), &VodSummaryDto::fromJson);
    found.series = decodeList(reader.array({"series"}), &SeriesSummaryDto::fromJson);
    const bool empty = found.isEmpty();
    return Result::answered(std::move(found), empty);
  });
}

namespace {
// Asks for the first 100 hits and no further page. The text is encoded, so a search for "a&b"
// stays one value and does not start a new parameter.
QUrlQuery searchQuery(const QString& type, const QString& text) {
  QUrlQuery query;
  query.addQueryItem("type", type);
  addEncoded(query, "q", text);
  query.addQueryItem("limit", "100");
  query.addQueryItem("offset", "0");
  return query;
}
}  // namespace

Future<CatalogResult<QList<VodSummaryDto>>> CatalogClient::searchVod(const QString& text) {
  return request<QList<VodSummaryDto>>({"/catalog/search", searchQuery("vod", text), "searchVod"},
                                       listOf(QStringLiteral("searchVod"), &VodSummaryDto::fromJson));
}

Future<CatalogResult<QList<SeriesSummaryDto>>> CatalogClient::searchSeries(const QString& text) {
  return request<QList<SeriesSummaryDto>>({"/catalog/search", searchQuery("series", text), "searchSeries"},
                                          listOf(QStringLiteral("searchSeries"), &SeriesSummaryDto::fromJson));
}

Future<CatalogResult<std::optional<SeriesDetailsDto>>> CatalogClient::fetchSeriesDetails(const QString& id) {
  QUrlQuery query;
  addEncoded(query, "id", id);
  RequestSpec spec{"/series/details", query, "fetchSeriesDetails"};
  // Series details wait for as long as this constant allows, in place of the default of the spec.
  spec.timeout = kSeriesDetailsTimeout;
  return request<std::optional<SeriesDetailsDto>>(std::move(spec),
                                                  oneOf(QStringLiteral("fetchSeriesDetails"), &SeriesDetailsDto::fromJson));
}

Future<CatalogResult<std::optional<VodDetailsDto>>> CatalogClient::getVodDetails(qint64 id) {
  QUrlQuery query;
  query.addQueryItem("type", "vod");
  query.addQueryItem("id", QString::number(id));
  return request<std::optional<VodDetailsDto>>({"/catalog/items/details", query, "getVodDetails"},
                                               oneOf(QStringLiteral("getVodDetails"), &VodDetailsDto::fromJson));
}

// Uses the same path and reader as `getVodDetails`, but names the movie by provider and stream in
// place of its catalogue id.
Future<CatalogResult<std::optional<VodDetailsDto>>> CatalogClient::getVodDetailsByStream(qint64 providerId,
                                                                                          qint64 streamId) {
  QUrlQuery query;
  query.addQueryItem("type", "vod");
  query.addQueryItem("provider_id", QString::number(providerId));
  query.addQueryItem("stream_id", QString::number(streamId));
  return request<std::optional<VodDetailsDto>>({"/catalog/items/details", query, "getVodDetailsByStream"},
                                               oneOf(QStringLiteral("getVodDetailsByStream"), &VodDetailsDto::fromJson));
}

Future<CatalogResult<std::optional<VodDetailsDto>>> CatalogClient::fetchVodDetails(const QString& id) {
  bool ok = false;
  const qint64 number = id.trimmed().toLongLong(&ok);
  // A text that is no number is asked as -1, so the core still gives the answer and no local
  // failure is made up. " 42 " asks for 42, "abc" for -1.
  return getVodDetails(ok ? number : -1);
}

Future<CatalogResult<std::optional<ChannelLocationDto>>> CatalogClient::findChannelLocation(ProviderId provider,
                                                                                            ChannelId channel) {
  QUrlQuery query;
  query.addQueryItem("stream_id", QString::number(channel.value()));
  // A stream id is only unique within its provider.
  if (provider.isValid()) query.addQueryItem("provider_id", QString::number(provider.value()));
  RequestSpec spec{"/catalog/location", query, "findChannelLocation"};
  // A channel that the core does not know answers 404. With this flag it reaches the caller as
  // empty, and stays apart from a core that could not be asked.
  spec.notFoundIsEmpty = true;
  return request<std::optional<ChannelLocationDto>>(
      std::move(spec), oneOf(QStringLiteral("findChannelLocation"), &ChannelLocationDto::fromJson));
}

// ---- guide coverage, filters, favourites, free streams ----

Future<CatalogResult<QList<EpgCoverageSummaryDto>>> CatalogClient::getEpgCoverage() {
  using Result = CatalogResult<QList<EpgCoverageSummaryDto>>;
  // There is one entry, since the question has no arguments. Running requests are not shared here:
  // two callers before the first answer each send their own.
  if (coverageCache_ && isFresh(coverageCache_->storedAt, kResultCacheAge)) {
    const auto& list = coverageCache_->value;
    return Future<Result>::ready(Result::answered(list, list.isEmpty()));
  }
  Promise<Result> promise;
  const quint64 generation = resultGeneration_;
  request<QList<EpgCoverageSummaryDto>>({"/epg/coverage", {}, "getEpgCoverage"}, [](const QJsonValue& value) {
    if (!expectKind(value, false, "getEpgCoverage")) return Result::failure("not a JSON object");
    const QJsonValue coverage = value.toObject().value("providerCoverage");
    // A document without the field is a failure and not an empty coverage, so a caller that keeps
    // its data on failures does not lose it.
    if (!coverage.isObject()) return Result::failure("no \"providerCoverage\"");
    QList<EpgCoverageSummaryDto> list;
    const QJsonObject byProvider = coverage.toObject();
    for (auto it = byProvider.begin(); it != byProvider.end(); ++it) {
      // A provider whose entry is not an object reads as an empty one: it stays in the list with
      // both counts at 0.
      const QJsonObject entry = it.value().toObject();
      // The core counts channels with guide data as "channelsWithEpgData".
      const char* withKey = entry.contains("channelsWithEpgData") ? "channelsWithEpgData" : "channelsWithEpg";
      list.append({it.key(), countOf(entry, "totalChannels"), countOf(entry, withKey)});
    }
    const bool empty = list.isEmpty();
    return Result::answered(std::move(list), empty);
  }).then(this, [this, promise, generation](const Result& result) {
    // `answered` also lets an empty list into the cache, unlike the categories and summaries,
    // which store answers with content only.
    if (result.answered() && generation == resultGeneration_) coverageCache_ = TimedEntry<QList<EpgCoverageSummaryDto>>{result.value(), clock_.now()};
    promise.complete(result);
  });
  return promise.future();
}

Future<CatalogResult<QHash<QString, QHash<QString, qint64>>>> CatalogClient::fetchProviderEpgIdCounts() {
  return Future<CatalogResult<QHash<QString, QHash<QString, qint64>>>>::ready({});
}

Future<CatalogResult<QJsonObject>> CatalogClient::fetchFilters(ProviderId provider) {
  QUrlQuery query;
  query.addQueryItem("provider_id", QString::number(provider.value()));
  return request<QJsonObject>({"/filters", query, "fetchFilters"}, rawObject("fetchFilters"));
}

Future<bool> CatalogClient::updateFilters(ProviderId provider, const QStringList& hiddenCategories,
                                          const QMap<QString, QList<qint64>>& hiddenChannels) {
  QUrlQuery query;
  query.addQueryItem("provider_id", QString::number(provider.value()));
  QJsonObject channels;
  for (auto it = hiddenChannels.begin(); it != hiddenChannels.end(); ++it) {
    QJsonArray ids;
    for (qint64 id : it.value()) ids.append(id);
    channels.insert(it.key(), ids);
  }
  const QJsonObject body{{"hiddenCategories", QJsonArray::fromStringList(hiddenCategories)},
                         {"hiddenChannels", channels}};
  RequestSpec spec{"/filters", query, "updateFilters", "PUT"};
  spec.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
  return request<bool>(std::move(spec),
                       [](const QJsonValue& value) {
                         // A missing or non-boolean "success" reads as false. The caller gets true
                         // only when the core said true; a refusal and a failed request both end
                         // as false.
                         return CatalogResult<bool>::of(value.toObject().value("success").toBool());
                       })
      .map([](const CatalogResult<bool>& result) { return result.hasValue() && result.value(); });
}

Future<CatalogResult<QJsonArray>> CatalogClient::fetchFavorites(ContentType type) {
  QUrlQuery query;
  query.addQueryItem("type", apiTypeName(type));
  return request<QJsonArray>({"/catalog/favorites", query, "fetchFavorites"}, rawArray("fetchFavorites"));
}

Future<CatalogResult<std::optional<FreeStreamsResultDto>>> CatalogClient::loadFreeStreams(const QLocale& locale) {
  QUrlQuery query;
  addEncoded(query, "lang", QLocale::languageToCode(locale.language()));
  // A locale without a territory sends an empty country; the parameter itself stays in the query.
  const QString country =
      locale.territory() == QLocale::AnyTerritory ? QString() : QLocale::territoryToCode(locale.territory());
  addEncoded(query, "country", country);
  query.addQueryItem("force", "false");
  return request<std::optional<FreeStreamsResultDto>>(
      {"/catalog/free-streams", query, "loadFreeStreams"},
      oneOf(QStringLiteral("loadFreeStreams"), &FreeStreamsResultDto::fromJson));
}

// ---- guide windows ----

namespace {
// Plain division cuts towards zero, which would round times before the epoch up. The second branch
// rounds them down: -1 ms gives hour -1, while 5,400,000 ms gives hour 1.
qint64 floorHour(qint64 ms) { return ms >= 0 ? ms / kHourMs : -((-ms + kHourMs - 1) / kHourMs); }
// Rounding up is rounding the negated time down. 5,400,000 ms gives 2, and 7,200,000 ms, a full
// hour, also stays at 2.
qint64 ceilHour(qint64 ms) { return -floorHour(-ms); }

QList<EpgEventDto> overlapping(const QList<EpgEventDto>& events, qint64 startMs, qint64 endMs) {
  QList<EpgEventDto> kept;
  for (const auto& event : events) {
    // The window is open at both edges: an event that ends exactly at its start, or starts exactly
    // at its end, is left out.
    if (event.end.toMSecsSinceEpoch() > startMs && event.start.toMSecsSinceEpoch() < endMs) kept.append(event);
  }
  return kept;
}
}  // namespace

// Questions already queued or sent are not stopped; they still answer those who hold their
// futures. Clearing `waiting` keeps new askers from joining them, and the raised serial keeps
// their answers out of the cache.
void CatalogClient::dropEpgWindows() {
  epg_->cache.clear();
  epg_->waiting.clear();
  epg_->firstCurrentSerial = epg_->nextSerial;
}

// Tries the cache, then an equal question under way, and only then queues a new one. What is
// cached and shared covers whole hours; each caller gets it cut down to the times it asked for.
Future<CatalogResult<QList<EpgEventDto>>> CatalogClient::fetchEpgWindowByEpgChannelId(const QString& epgChannelId,
                                                                                       const QDateTime& start,
                                                                                       const QDateTime& end) {
  using Result = EpgState::Result;
  const qint64 startMs = start.toMSecsSinceEpoch();
  const qint64 endMs = end.toMSecsSinceEpoch();
  // Whole hours are asked of the core, so the answer cached under an hour
  // key covers every window that key stands for.
  const qint64 startHour = floorHour(startMs);
  // A window of 10:20 to 11:40 is asked as 10 to 12. The `max` keeps at least one hour, so a
  // window whose start and end are both 10:00 asks for 10 to 11.
  const qint64 endHour = std::max(ceilHour(endMs), startHour + 1);
  const QString key = QStringLiteral("epg:%1:%2:%3").arg(epgChannelId).arg(startHour).arg(endHour);
  // Failures and empty answers pass through unchanged. If the hours hold events but the exact
  // window holds none, the result is an empty answer and not a failure.
  auto narrow = [startMs, endMs](const Result& result) {
    if (!result.hasValue()) return result;
    QList<EpgEventDto> kept = overlapping(result.value(), startMs, endMs);
    const bool empty = kept.isEmpty();
    return Result::answered(std::move(kept), empty);
  };

  auto cached = epg_->cache.constFind(key);
  if (cached != epg_->cache.constEnd() && isFresh(cached->storedAt, kEpgCacheAge)) {
    return Future<Result>::ready(narrow(Result::answered(cached->value, cached->value.isEmpty())));
  }
  auto waiting = epg_->waiting.constFind(key);
  // The joined caller also shares the time-out of the first question, which has been running since
  // that one was asked.
  if (waiting != epg_->waiting.constEnd()) return waiting->future.map(narrow);

  Promise<Result> promise;
  const quint64 serial = epg_->nextSerial++;
  // Entered before the question is queued, so that an equal question from here on joins this one
  // and does not add a second entry to the batch.
  epg_->waiting.insert(key, {serial, promise.future()});
  // The time-out starts when the question is asked, so it also covers the time in the queue and
  // the groups sent ahead. The continuation below holds the timer and cancels it once an outcome
  // is there.
  auto timer = std::make_shared<toolkit::Timer>();
  *timer = clock_.start(kEpgRequestTimeout, [this, key, serial, promise] {
    // Keeps the log free of a time-out that did not happen. `settle` would turn away the second
    // outcome by itself.
    if (promise.future().isReady()) return;
    logI(QStringLiteral("[CatalogClient] Completer timeout for key: ") + key +
         QStringLiteral(" after %1s").arg(kEpgRequestTimeout.count() / 1000));
    epg_->settle(key, serial, promise, Result::failure(QStringLiteral("timed out")), clock_.now());
  });
  promise.future().then(this, [timer](const Result&) { timer->cancel(); });
  // Read before the push, because only the first question of a queue may set the start of the
  // longest wait. If later ones moved it, a steady stream of questions could put off the flush
  // without end.
  const bool wasEmpty = epg_->queue.empty();
  epg_->queue.push_back({epgChannelId, startHour, endHour, key, serial, promise});
  if (wasEmpty) epg_->firstQueuedAt = clock_.now();
  scheduleEpgFlush();
  return promise.future().map(narrow);
}

void CatalogClient::scheduleEpgFlush() {
  // 200 ms after the last question, but never more than 1 s after the first.
  const Millis cap = epg_->firstQueuedAt + kEpgBatchMaxWait - clock_.now();
  // A question that comes 900 ms after the first leaves a cap of 100 ms, which is below the quiet
  // period and wins. Once the second is over the cap is negative, and the delay becomes 0.
  const Millis delay = std::max(Millis(0), std::min(kEpgQuietPeriod, cap));
  // Each new question puts a fresh timer in the place of the former one, which is what makes the
  // quiet period count from the last question.
  epg_->batchTimer = clock_.start(delay, [this] { flushEpgBatch(); });
}

void CatalogClient::flushEpgBatch() {
  using Result = EpgState::Result;
  if (epg_->queue.empty()) return;
  // The batch is shared because its continuations run long after this call has returned. Questions
  // that arrive meanwhile collect in the emptied queue for the next flush.
  auto taken = std::make_shared<std::vector<EpgState::Pending>>(std::move(epg_->queue));
  epg_->queue.clear();
  epg_->batchTimer.cancel();

  // One group per window, in order of first appearance.
  struct Group {
    qint64 startHour, endHour;
    // Positions in `taken`. Windows 10 to 12, 11 to 12 and again 10 to 12 make two groups, with
    // members 0 and 2 in the first and 1 in the second.
    std::vector<size_t> members;
  };
  auto groups = std::make_shared<std::vector<Group>>();
  for (size_t i = 0; i < taken->size(); ++i) {
    const auto& pending = (*taken)[i];
    auto found = std::find_if(groups->begin(), groups->end(), [&](const Group& g) {
      return g.startHour == pending.startHour && g.endHour == pending.endHour;
    });
    if (found == groups->end()) {
      groups->push_back({pending.startHour, pending.endHour, {i}});
    } else {
      found->members.push_back(i);
    }
  }

  // The groups go one after the other, so one flush never floods the core.
  auto sendGroup = std::make_shared<std::function<void(size_t)>>();
  // The function refers to itself through a weak pointer. A shared one stored inside it would form
  // a ring that keeps the function and the whole batch in memory for good.
  std::weak_ptr<std::function<void(size_t)>> weakSend = sendGroup;
  *sendGroup = [this, taken, groups, weakSend](size_t index) {
    if (index >= groups->size()) return;
    const Group& group = (*groups)[index];
    QStringList ids;
    for (size_t member : group.members) {
      const QString& id = (*taken)[member].epgChannelId;
      // One channel can be in a group twice when the guide was dropped between two equal
      // questions. It is asked once, and both members read the same entry of the answer.
      if (!ids.contains(id)) ids.append(id);
    }
    // Taken before the request goes out, while a caller still holds the function. From then on
    // this reference in the continuation is what keeps the chain going.
    auto next = weakSend.lock();
    fetchEpgBatch(ids, QDateTime::fromMSecsSinceEpoch(group.startHour * kHourMs),
                  QDateTime::fromMSecsSinceEpoch(group.endHour * kHourMs))
        .then(this, [this, taken, groups, index, next](const CatalogResult<EpgBatch>& batch) {
          for (size_t member : (*groups)[index].members) {
            const auto& pending = (*taken)[member];
            // A failed group fails its own members with the core's reason; the groups behind it
            // are still sent.
            if (batch.isFailure()) {
              epg_->settle(pending.key, pending.serial, pending.promise, Result::failure(batch.error()), clock_.now());
              continue;
            }
            // A channel missing from the answer gives an empty list. It is settled as an empty
            // answer and cached, so a channel without programmes is not asked again until the
            // entry is stale.
            const auto events = batch.value().value(pending.epgChannelId);
            epg_->settle(pending.key, pending.serial, pending.promise, Result::answered(events, events.isEmpty()),
                         clock_.now());
          }
          if (next) (*next)(index + 1);
        });
  };
  // The chain keeps itself alive through the continuation that holds `next`.
  (*sendGroup)(0);
}

Future<CatalogResult<EpgBatch>> CatalogClient::fetchEpgBatch(const QStringList& epgChannelIds, const QDateTime& start,
                                                             const QDateTime& end) {
  using Result = CatalogResult<EpgBatch>;
  QStringList ids;
  for (const QString& id : epgChannelIds) {
    if (!ids.contains(id)) ids.append(id);
  }
  // Without ids there is nothing to ask, and the empty result is given without a request.
  if (ids.isEmpty()) return Future<Result>::ready(Result::empty());
  QUrlQuery query;
  // The commas stay unencoded so that they still separate the ids; the other reserved characters
  // inside an id are encoded.
  addEncoded(query, "ids", ids.join(','), ",");
  // The core is asked in whole seconds here, while the windows of this client are kept in
  // milliseconds and hours.
  query.addQueryItem("start", QString::number(start.toSecsSinceEpoch()));
  query.addQueryItem("end", QString::number(end.toSecsSinceEpoch()));
  RequestSpec spec{"/epg/batch", query, "fetchEpgBatch"};
  spec.timeout = kEpgBatchTimeout;
  return request<EpgBatch>(std::move(spec), [](const QJsonValue& value) {
    if (!expectKind(value, false, "fetchEpgBatch")) return Result::failure("not a JSON object");
    EpgBatch batch;
    const QJsonObject byId = value.toObject();
    for (auto it = byId.begin(); it != byId.end(); ++it) {
      // A value that is not a list costs that channel alone. `flushEpgBatch` does not find it in
      // the batch and settles it as empty.
      if (!it.value().isArray()) continue;
      batch.insert(it.key(), decodeEventsSkippingBad(it.key(), it.value().toArray()));
    }
    const bool empty = batch.isEmpty();
    return Result::answered(std::move(batch), empty);
  });
}

// ---- event socket ----

bool CatalogClient::isConnected() const { return socket_->state() == toolkit::WebSocketClient::State::Open; }

// The future is done when the attempt is over, whether or not it worked. It is also done at once
// while another attempt is still opening, so a caller that needs an open socket has to ask
// `isConnected`.
Future<Done> CatalogClient::connect() {
  if (socket_->state() != toolkit::WebSocketClient::State::Closed) return Future<Done>::ready({});
  if (!port_) return Future<Done>::ready({});
  Promise<Done> promise;
  port_().then(
      this,
      [this, promise](const int& port) {
        // The port may have taken a while, and another call can have opened the socket in that
        // time. Opening again would disturb that connection.
        if (socket_->state() != toolkit::WebSocketClient::State::Closed) {
          promise.complete({});
          return;
        }
        const QUrl url(QStringLiteral("ws://127.0.0.1:%1/ws").arg(port));
        // Shared, because `finish` is built before the connections it has to undo and reads the
        // list only when it runs.
        auto settled = std::make_shared<std::vector<QMetaObject::Connection>>();
        auto finish = [promise, settled] {
          // Both handlers go with the first signal, so a disconnection much later does not
          // complete the same promise again.
          for (const auto& connection : *settled) QObject::disconnect(connection);
          promise.complete({});
        };
        settled->push_back(QObject::connect(socket_.get(), &toolkit::WebSocketClient::opened, this, [url, finish] {
          logI(QStringLiteral("CatalogClient: Connected to ") + url.toString());
          finish();
        }));
        // Covers an attempt that ends without opening; otherwise `start` would wait for ever and
        // post no providers.
        settled->push_back(QObject::connect(socket_.get(), &toolkit::WebSocketClient::disconnected, this, finish));
        // Called after both handlers are in place, so that neither signal can be missed.
        socket_->open(url);
      },
      [promise](const FutureError& error) {
        logE(QStringLiteral("CatalogClient: Failed to connect WS: ") + QString::fromStdString(error.message));
        promise.complete({});
      });
  return promise.future();
}

// Asking for the stream also opens a closed socket, without waiting for it. The reference is
// usable at once, and events follow when the connection stands.
toolkit::BroadcastStream<QJsonValue>& CatalogClient::events() {
  if (socket_->state() == toolkit::WebSocketClient::State::Closed) connect();
  return events_;
}

// ---- start-up and maintenance ----

Future<CatalogClient*> CatalogClient::startForProviders(toolkit::WindowContext& context,
                                                        const ProviderList& providers) {
  CatalogClient* client = &instance(context);
  // `start` goes on after a missing server, a failed socket or a refused provider, so receiving
  // the client does not prove that one of them succeeded.
  return client->start(providers).map([client](const Done&) { return client; });
}

Future<Done> CatalogClient::start(const ProviderList& providers) {
  logI(QStringLiteral("[CatalogClient] startForProviders called (HTTP mode)"));
  Promise<Done> promise;
  // A start for a changed list (after a provider form's save) posts only
  // what this client has not given the core as it stands: a post also
  // queues the provider's sync, and the form's save has posted its own.
  ProviderList changed;
  for (const auto& entry : providers) {
    auto given = given_.find(entry.first);
    // The details are compared as a whole, so one changed field is enough to post the provider
    // again, while an unchanged one is left out.
    if (given == given_.end() || given->second != entry.second) changed.push_back(entry);
  }
  auto afterServer = [this, promise, changed] {
    // The socket is connected before the providers are posted: a post queues a sync, and its first
    // progress events would be lost without a connection.
    connect().then(this, [this, promise, changed](const Done&) {
      updateProviders(changed).then(this, [promise](const int&) { promise.complete({}); });
    });
  };
  // Without a port source the steps still run: `connect` returns at once, each post fails and is
  // logged, and the future is completed.
  if (!port_) {
    afterServer();
    return promise.future();
  }
  port_().then(
      this, [afterServer](const int&) { afterServer(); },
      [afterServer](const FutureError& error) {
        logE(QStringLiteral("CatalogClient: local server unavailable: ") + QString::fromStdString(error.message));
        // A server that could not be had does not end the start; going on is what completes the
        // promise.
        afterServer();
      });
  return promise.future();
}

void CatalogClient::noteProvidersInCore(const ProviderList& providers) {
  // Marks the providers as given without a post, so the next `start` leaves them out as long as
  // their details stay the same. Names missing from the list keep their former entry.
  for (const auto& [name, details] : providers) given_[name] = details;
}

// Posts the providers one after the other and answers with how many the core took. A refused one
// is logged and the next still has its turn, so a count below the size of the list shows that some
// were refused.
Future<int> CatalogClient::updateProviders(const ProviderList& providers) {
  Promise<int> promise;
  auto list = std::make_shared<ProviderList>(providers);
  auto accepted = std::make_shared<int>(0);
  auto step = std::make_shared<std::function<void(size_t)>>();
  // Weak for the same reason as in `flushEpgBatch`: the function must not own itself, and the
  // continuation of each post holds the strong reference.
  std::weak_ptr<std::function<void(size_t)>> weakStep = step;
  *step = [this, promise, list, accepted, weakStep](size_t index) {
    // Also the way out for an empty list, which completes at once with 0.
    if (index >= list->size()) {
      promise.complete(*accepted);
      return;
    }
    auto next = weakStep.lock();
    const auto& [name, details] = (*list)[index];
    const QByteArray body = QJsonDocument(details.toApiJson()).toJson(QJsonDocument::Compact);
    RequestSpec spec{"/providers", {}, QStringLiteral("updateProviders(") + name + ')', "POST", body};
    // Only a row the core took counts: a refusal ("success": false) is
    // posted again at the next start instead of being remembered as given.
    request<bool>(std::move(spec), [](const QJsonValue& value) {
      const QJsonObject answer = value.toObject();
      if (answer.value(QStringLiteral("success")).toBool(false)) return CatalogResult<bool>::of(true);
      const QString reason = answer.value(QStringLiteral("error")).toString();
      return CatalogResult<bool>::failure(reason.isEmpty() ? QStringLiteral("the core refused the provider") : reason);
    })
        .then(this, [this, accepted, next, index, name, details](const CatalogResult<bool>& result) {
          if (result.hasValue()) {
            // Noted with the details that were sent, so a later edit differs from them and is
            // posted by the next `start`.
            given_[name] = details;
            ++*accepted;
          } else {
            logE(QStringLiteral("CatalogClient: Error adding provider ") + name + QStringLiteral(": ") + result.error());
          }
          if (next) (*next)(index + 1);
        });
  };
  (*step)(0);
  return promise.future();
}

Future<CatalogResult<ProviderId>> CatalogClient::saveProvider(const ProviderDetails& details) {
  using Result = CatalogResult<ProviderId>;
  const QByteArray body = QJsonDocument(details.toApiJson()).toJson(QJsonDocument::Compact);
  RequestSpec spec{"/providers", {}, QStringLiteral("saveProvider(") + details.name + ')', "POST", body};
  // The parser is not bound to the client's lifetime, so it takes the shared flag along and can
  // still hand the id to the caller after the client is gone.
  return request<ProviderId>(std::move(spec), [this, alive = alive_, details](const QJsonValue& value) {
    const QJsonObject answer = value.toObject();
    if (!answer.value(QStringLiteral("success")).toBool(false)) {
      const QString reason = answer.value(QStringLiteral("error")).toString();
      return Result::failure(reason.isEmpty() ? QStringLiteral("the core refused the provider") : reason);
    }
    // A missing id reads as -1, for the validity check below to turn away: a success without a
    // stored provider is no use to the caller.
    const ProviderId id(answer.value(QStringLiteral("id")).toInteger(-1));
    if (!id.isValid()) return Result::failure(QStringLiteral("the core stored no provider"));
    // Recorded so that a `start` after the save finds the provider given. It would otherwise post
    // it again and queue a second sync.
    if (*alive) given_[details.name] = details;
    return Result::of(id);
  });
}

Future<CatalogResult<QJsonObject>> CatalogClient::testPlaylist(const QString& url,
                                                               const QMap<QString, QString>& headers) {
  using Result = CatalogResult<QJsonObject>;
  QJsonObject fields;
  for (auto it = headers.begin(); it != headers.end(); ++it) fields.insert(it.key(), it.value());
  const QByteArray body =
      QJsonDocument(QJsonObject{{"url", url}, {"headers", fields}}).toJson(QJsonDocument::Compact);
  RequestSpec spec{"/playlist/test", {}, QStringLiteral("testPlaylist"), "POST", body};
  // The test has a time limit of its own in place of the default of the spec.
  spec.timeout = kPlaylistTestTimeout;
  return request<QJsonObject>(std::move(spec), [](const QJsonValue& value) {
    if (!value.isObject()) return Result::failure(QStringLiteral("not a JSON object"));
    // No check for emptiness here, so {} is handed on as a value, unlike in `rawObject`.
    return Result::of(value.toObject());
  });
}

Future<bool> CatalogClient::refreshCatalog(bool force, const QStringList& providerNames) {
  // Sends one trigger and reduces it to a yes or no. It is copied into the steps below, so it
  // stays usable after this function has returned.
  auto trigger = [this](const QUrlQuery& query) {
    RequestSpec spec{"/sync/trigger", query, "refreshCatalog", "POST"};
    spec.timeout = kTriggerTimeout;
    // Any decodable body will do: the status is what counts.
    return request<bool>(std::move(spec), [](const QJsonValue&) { return CatalogResult<bool>::of(true); })
        .map([](const CatalogResult<bool>& result) { return result.hasValue(); });
  };
  // Without names a single trigger goes out that carries no id, and nothing has to be looked up.
  if (providerNames.isEmpty()) {
    QUrlQuery query;
    query.addQueryItem("force", flagText(force));
    return trigger(query);
  }
  Promise<bool> promise;
  auto names = std::make_shared<QStringList>(providerNames);
  // One failing name makes the final answer false but does not stop the rest; the names after it
  // are still looked up and triggered.
  auto allOk = std::make_shared<bool>(true);
  auto step = std::make_shared<std::function<void(qsizetype)>>();
  std::weak_ptr<std::function<void(qsizetype)>> weakStep = step;
  *step = [this, promise, names, allOk, weakStep, trigger, force](qsizetype index) {
    if (index >= names->size()) {
      promise.complete(*allOk);
      return;
    }
    auto next = weakStep.lock();
    const QString name = names->at(index);
    // The trigger needs an id, so each name is looked up first. The steps run strictly in turn:
    // lookup, trigger, then the next name.
    getProviderId(name).then(this, [this, name, next, index, allOk, trigger, force](
                                       const CatalogResult<ProviderId>& id) {
      // Covers both a failed lookup and a name the core does not have; the two are logged alike.
      if (!id.hasValue() || !id.value().isValid()) {
        logE(QStringLiteral("CatalogClient: refreshCatalog failed: no provider id for ") + name);
        *allOk = false;
        if (next) (*next)(index + 1);
        return;
      }
      QUrlQuery query;
      query.addQueryItem("id", QString::number(id.value().value()));
      query.addQueryItem("force", flagText(force));
      trigger(query).then(this, [next, index, allOk](const bool& ok) {
        if (!ok) *allOk = false;
        if (next) (*next)(index + 1);
      });
    });
  };
  (*step)(0);
  return promise.future();
}

// Fetches the whole provider list for each call and keeps nothing of it, so the id is as current
// as the core's answer.
Future<CatalogResult<ProviderId>> CatalogClient::getProviderId(const QString& name) {
  using Result = CatalogResult<ProviderId>;
  return request<ProviderId>({"/providers", {}, "getProviderId"}, [name](const QJsonValue& value) {
    if (!expectKind(value, true, "getProviderId")) return Result::failure("not a JSON array");
    for (const QJsonValue& element : value.toArray()) {
      const toolkit::JsonReader row(element.toObject());
      // The first row whose name matches exactly wins, and upper and lower case count as
      // different. An id that cannot be read becomes -1, which `refreshCatalog` checks for.
      if (row.text({"name"}, {}) == name) return Result::of(ProviderId(row.lenientInteger({"id"}, -1)));
    }
    // A name that is not in the list is an empty answer and not a failure: the core was reached
    // and does not have it.
    return Result::empty();
  });
}

}  // namespace app::catalog
