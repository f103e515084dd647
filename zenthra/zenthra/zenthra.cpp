/*
 * Loads the core library once per process and wraps its C function table in typed calls. A wrapper
 * fetches the table through core(), which starts the library on demand, then turns its arguments
 * into NativeText locals, makes one call and converts the answer. A null answer becomes an
 * exception, an empty string, an empty list or an absent optional, depending on the helper that
 * receives it. The shared state is the table's owner, a flag that says the core is ready and the
 * lock under which both are set; lastError alone reads the table without asking for that flag.
 */
#include "zenthra/zenthra.h"

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "zenthra/binding_log.h"
#include "zenthra/native_text.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

// Held for the whole of initialize. It is not recursive, so nothing called under it may come back
// into initialize.
std::mutex g_init_mutex;
std::unique_ptr<ZenthraBindings> g_bindings;  // kept once obtained, even when a later step fails
// Set last, after g_bindings is in place and the core has started, so a thread that reads true
// without the lock also sees the finished table.
std::atomic<bool> g_initialized{false};

// For answers whose absence is an error: null raises, for example, "M3U parse failed: Unknown
// error" when the core left no text. After that check the optional from takeHeapText is
// dereferenced directly. The last error must be read before another core call on this thread can
// replace it.
QJsonObject handleResult(char* result, const QString& operation) {
  if (result == nullptr) throw ZenthraException(operation + QStringLiteral(" failed: ") + Zenthra::lastError());
  return decodeObject(*takeHeapText(result));
}

// For answers whose absence is no error: null becomes "", so a caller can't tell a failure from an
// empty answer.
QString handleStringResult(char* result) { return takeHeapText(result).value_or(QString()); }

// Wrappers call this before they convert anything, so a core that can't start raises StateError
// first. The reference points into g_bindings and is not a copy of the table.
const VykApi& core() {
  Zenthra::ensureInitialized();
  return Zenthra::bindings().table();
}

}  // namespace

void Zenthra::initialize() {
  std::lock_guard lock(g_init_mutex);
  // Checked again under the lock: a thread that waited here while another finished the start
  // returns without loading a second time.
  if (g_initialized) {
    bindingLog(VykLogLevel::debug, QStringLiteral("Zenthra.initialize() called but already initialized."));
    return;
  }
  bindingLog(VykLogLevel::debug, QStringLiteral("Zenthra.initialize() START"));
  try {
    auto bindings = ZenthraBindings::open(kLibraryName);
    g_bindings = std::move(bindings);
    // Set before zenthra_init runs, so the log already has its table when that step fails and the
    // catch below reports it.
    setBindingLogTable(&g_bindings->table());
    // A non-zero answer leaves g_initialized false, so the next guarded call runs the whole
    // sequence again.
    if (g_bindings->table().zenthra_init() != 0) throw ZenthraException(QStringLiteral("Failed to initialize zenthra"));
    g_initialized = true;
    bindingLog(VykLogLevel::debug, QStringLiteral("Zenthra.initialize() SUCCESS"));
  } catch (const std::exception& error) {
    // Logs and rethrows the original exception, so a direct caller of initialize learns the real
    // cause, while ensureInitialized turns it into a StateError.
    bindingLog(VykLogLevel::error, QStringLiteral("Zenthra.initialize() FAILED: ") + QString::fromUtf8(error.what()));
    throw;
  }
}

void Zenthra::ensureInitialized() {
  // The usual path costs one atomic read and takes no lock.
  if (g_initialized) return;
  try {
    initialize();
  } catch (const std::exception& error) {
    bindingLog(VykLogLevel::error, QStringLiteral("Zenthra auto-init failed: ") + QString::fromUtf8(error.what()));
  }
  if (!g_initialized) throw StateError(QStringLiteral("Zenthra not initialized. Call Zenthra.initialize() first."));
}

bool Zenthra::isInitialized() { return g_initialized; }

const ZenthraBindings& Zenthra::bindings() {
  ensureInitialized();
  // The pointer is set whenever g_initialized is true, so it needs no null check here.
  return *g_bindings;
}

void Zenthra::logMessage(VykLogLevel level, const QString& context, const QString& message) {
  const VykApi& api = core();
  NativeText nativeContext(context), nativeMessage(message);
  // The enum's number is what crosses, so warn arrives as 2; changing the values in VykLogLevel
  // would change the level the core receives.
  api.catalog_log_message(static_cast<int32_t>(level), nativeContext.get(), nativeMessage.get());
}

QString Zenthra::lastError() {
  // Reads g_bindings directly and not through core(), so asking for an error never starts the
  // library or raises StateError. Before the first load there is no table to ask, and the fixed
  // text is returned.
  if (!g_bindings) return QStringLiteral("Unknown error");
  auto text = copyCoreText(g_bindings->table().zenthra_get_last_error());
  if (!text || text->isEmpty()) return QStringLiteral("Unknown error");
  return *text;
}

std::optional<QString> Zenthra::vodLastError() {
  auto text = copyCoreText(core().vod_proxy_get_last_error());
  // An empty text is turned into an absent one, so that value_or in proxyFailureReason moves on to
  // the core's own error; a null answer is already absent.
  if (text && text->isEmpty()) return std::nullopt;
  return text;
}

QString Zenthra::version() { return copyCoreText(core().zenthra_version()).value_or(QString()); }
bool Zenthra::hasEncryptionKey() { return core().catalog_has_encryption_key(); }
bool Zenthra::hasSqlcipher() { return core().catalog_has_sqlcipher(); }
void Zenthra::clearEncryptionKey() { core().catalog_clear_encryption_key(); }

// A false answer is passed on as it is, without an exception or a log line here.
bool Zenthra::migrateDatabase(const QString& path) {
  const VykApi& api = core();
  NativeText nativePath(path);
  return api.catalog_migrate_database(nativePath.get());
}

QJsonObject Zenthra::parseM3U(const QString& playlist) {
  const VykApi& api = core();
  NativeText data(playlist);
  // The length is that of the converted text, not playlist.size(), which counts UTF-16 units and
  // can differ from the number of bytes.
  return handleResult(api.zenthra_parse_m3u(data.get(), data.byteLength(), nullptr), QStringLiteral("M3U parse"));
}

QString Zenthra::normalizeUrl(const QString& url) {
  const VykApi& api = core();
  NativeText nativeUrl(url);
  return handleStringResult(api.zenthra_normalize_url(nativeUrl.get()));
}

bool Zenthra::matchesAllWords(const QString& text, const QString& query) {
  const VykApi& api = core();
  NativeText nativeText(text), nativeQuery(query);
  // The last argument is fixed to true, so callers have no say in it.
  return api.zenthra_matches_all_words(nativeText.get(), nativeQuery.get(), true);
}

std::optional<QJsonObject> Zenthra::getNextEpisode(const QString& seriesInfoJson, int32_t season, int32_t episode) {
  const VykApi& api = core();
  NativeText info(seriesInfoJson);
  return takeOptionalObject(api.zenthra_get_next_episode(info.get(), season, episode));
}

QStringList Zenthra::homerunDiscover(int32_t timeoutMs) {
  const VykApi& api = core();
  QStringList addresses;
  // Entries that are not strings are skipped and the order of the others is kept: an answer of
  // ["a", 5, "b"] gives "a" and "b".
  for (const auto& value : takeArrayOrEmpty(api.catalog_homerun_discover(timeoutMs))) {
    if (value.isString()) addresses << value.toString();
  }
  return addresses;
}

QString Zenthra::xstreamGetProviderBasics(const QString& server, const QString& user, const QString& password) {
  const VykApi& api = core();
  // The buffers are named locals because get() hands out plain pointers, which must stay valid
  // until the core returns.
  NativeText s(server), u(user), p(password);
  return handleStringResult(api.catalog_xstream_get_provider_basics(s.get(), u.get(), p.get()));
}

QString Zenthra::xstreamBuildStreamUrl(const QString& server, const QString& user, const QString& password,
                                       int64_t streamId, const QString& kind, const QString& extension) {
  const VykApi& api = core();
  NativeText s(server), u(user), p(password), k(kind), e(extension);
  // streamId crosses as a 64-bit number, the other parts as texts. A null answer gives "", so
  // check for an empty URL before using it.
  return handleStringResult(api.catalog_xstream_build_stream_url(s.get(), u.get(), p.get(), streamId, k.get(), e.get()));
}

void Zenthra::httpSetCaBundle(const QString& path) {
  const VykApi& api = core();
  NativeText nativePath(path);
  // The core's call gives nothing back to the caller here, so a path it can't use is not reported.
  api.catalog_http_set_ca_bundle(nativePath.get());
}

std::optional<QJsonObject> Zenthra::plexAuthBeginPinFlow(const QString& clientId, const QString& product,
                                                         const QString& version, const QString& device) {
  const VykApi& api = core();
  NativeText c(clientId), p(product), v(version), d(device);
  return takeOptionalObject(api.plex_auth_begin_pin_flow(c.get(), p.get(), v.get(), d.get()));
}

// Asks once and returns; there is no loop or delay here, so a caller that waits for a token has to
// repeat the call.
std::optional<QJsonObject> Zenthra::plexAuthPollToken(const QString& clientId, const QString& pinId) {
  const VykApi& api = core();
  NativeText c(clientId), p(pinId);
  return takeOptionalObject(api.plex_auth_poll_token(c.get(), p.get()));
}

std::optional<QJsonArray> Zenthra::plexAuthListHomeUsers(const QString& clientId, const QString& token) {
  const VykApi& api = core();
  NativeText c(clientId), t(token);
  return takeOptionalArray(api.plex_auth_list_home_users(c.get(), t.get()));
}

std::optional<QJsonArray> Zenthra::plexDiscoveryListResources(const QString& clientId, const QString& token) {
  const VykApi& api = core();
  NativeText c(clientId), t(token);
  return takeOptionalArray(api.plex_discovery_list_resources(c.get(), t.get()));
}

std::optional<QJsonObject> Zenthra::plexDiscoveryFindFastestConnection(const QJsonArray& connections,
                                                                       const QString& token) {
  const VykApi& api = core();
  // The array is turned into one JSON text by NativeText, so the core receives the whole list in a
  // single call.
  NativeText c(connections), t(token);
  return takeOptionalObject(api.plex_discovery_find_fastest_connection(c.get(), t.get()));
}

std::optional<QJsonArray> Zenthra::plexLibraryListSections(const QString& server, const QString& token) {
  const VykApi& api = core();
  NativeText s(server), t(token);
  return takeOptionalArray(api.plex_library_list_sections(s.get(), t.get()));
}

std::optional<QJsonObject> Zenthra::plexLibraryListItems(const QString& server, const QString& token,
                                                         const QJsonObject& query) {
  const VykApi& api = core();
  // Here query is a JSON object, while in the two search calls below it is the plain search text.
  NativeText s(server), t(token), q(query);
  return takeOptionalObject(api.plex_library_list_items(s.get(), t.get(), q.get()));
}

std::optional<QJsonArray> Zenthra::plexLibrarySearch(const QString& server, const QString& token, const QString& query,
                                                     int32_t limit) {
  const VykApi& api = core();
  NativeText s(server), t(token), q(query);
  // limit is handed on unchanged, with no bounds applied on this side.
  return takeOptionalArray(api.plex_library_search(s.get(), t.get(), q.get(), limit));
}

std::optional<QJsonArray> Zenthra::plexLibrarySearchHubs(const QString& server, const QString& token,
                                                         const QString& query, int32_t limit) {
  const VykApi& api = core();
  NativeText s(server), t(token), q(query);
  return takeOptionalArray(api.plex_library_search_hubs(s.get(), t.get(), q.get(), limit));
}

std::optional<QJsonObject> Zenthra::plexLibraryFetchDetails(const QString& server, const QString& token,
                                                            const QString& ratingKey) {
  const VykApi& api = core();
  NativeText s(server), t(token), r(ratingKey);
  return takeOptionalObject(api.plex_library_fetch_details(s.get(), t.get(), r.get()));
}

std::optional<QJsonObject> Zenthra::plexLibraryFetchChildren(const QString& server, const QString& token,
                                                             const QString& ratingKey) {
  const VykApi& api = core();
  NativeText s(server), t(token), r(ratingKey);
  return takeOptionalObject(api.plex_library_fetch_children(s.get(), t.get(), r.get()));
}

std::optional<QJsonObject> Zenthra::plexLivetvListDvrs(const QString& server, const QString& token) {
  const VykApi& api = core();
  NativeText s(server), t(token);
  return takeOptionalObject(api.plex_livetv_list_dvrs(s.get(), t.get()));
}

std::optional<QJsonObject> Zenthra::plexLivetvListChannels(const QString& server, const QString& token,
                                                           const QString& dvrId) {
  const VykApi& api = core();
  NativeText s(server), t(token), d(dvrId);
  return takeOptionalObject(api.plex_livetv_list_channels(s.get(), t.get(), d.get()));
}

std::optional<QJsonObject> Zenthra::plexLivetvGetChannelGuide(const QString& server, const QString& token,
                                                              const QString& dvrId, const QString& channelGridKey,
                                                              const QString& date) {
  const VykApi& api = core();
  NativeText s(server), t(token), d(dvrId), g(channelGridKey), day(date);
  // All five arguments are plain text pointers, so the compiler won't notice two of them swapped;
  // keep them in the order of the table's function.
  return takeOptionalObject(api.plex_livetv_get_channel_guide(s.get(), t.get(), d.get(), g.get(), day.get()));
}

std::optional<QJsonObject> Zenthra::plexLivetvTune(const QString& server, const QString& token, const QString& dvrId,
                                                   const QString& channel) {
  const VykApi& api = core();
  NativeText s(server), t(token), d(dvrId), c(channel);
  return takeOptionalObject(api.plex_livetv_tune(s.get(), t.get(), d.get(), c.get()));
}

std::optional<QJsonObject> Zenthra::plexPlaybackPlan(const QString& server, const QString& token,
                                                     const QString& ratingKey, const QJsonObject& options) {
  const VykApi& api = core();
  // options is not optional, so the core gets a text even for an empty object, never a null
  // pointer.
  NativeText s(server), t(token), r(ratingKey), o(options);
  return takeOptionalObject(api.plex_playback_plan(s.get(), t.get(), r.get(), o.get()));
}

// Returns the core's number as it is and raises nothing for it, so the caller must look at it.
// Position and duration are neighbours of the same type, both in milliseconds: 90 seconds into an
// hour is 90000, then 3600000.
int32_t Zenthra::plexUserstateUpdateTimeline(const QString& server, const QString& token, const QString& ratingKey,
                                             const QString& state, int64_t timeMs, int64_t durationMs) {
  const VykApi& api = core();
  NativeText s(server), t(token), r(ratingKey), st(state);
  return api.plex_userstate_update_timeline(s.get(), t.get(), r.get(), st.get(), timeMs, durationMs);
}

// As with the timeline call, the core's number is the only sign of failure.
int32_t Zenthra::plexUserstateSetWatched(const QString& server, const QString& token, const QString& ratingKey) {
  const VykApi& api = core();
  NativeText s(server), t(token), r(ratingKey);
  return api.plex_userstate_set_watched(s.get(), t.get(), r.get(), true);
}

}  // namespace zenthra
