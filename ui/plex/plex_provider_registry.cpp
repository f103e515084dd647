/*
 * Keeps the list of linked Plex servers in memory and mirrors it into one preferences value.
 * Reading goes from the stored text through a split into array elements to one entry per element,
 * and entries without an id are left out. Each mutation is a small edit passed to one shared
 * routine, which loads first, applies the edit, writes the whole list and calls the listeners once
 * the write succeeded. The lookups do not load anything themselves, so they see an empty list
 * until the first load or mutation has run.
 */
#include "plex/plex_provider_registry.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>

#include "plex/ordered_json.h"
#include "plex/plex_debug.h"
#include "utils/plex_json.h"

namespace app {

using plex::Done;
using plex::Future;
using plex::PlexFormatError;

namespace {

// Absent and null both give the fallback, while a value of another type throws: with
// "hasMovies":"yes" the whole entry is rejected rather than read as true.
bool boolMember(const QJsonObject& json, const char* key, bool fallback) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return fallback;
  if (!v.isBool()) throw PlexFormatError(QStringLiteral("\"%1\" must be a boolean").arg(QLatin1String(key)));
  return v.toBool();
}

QString textMember(const QJsonObject& json, const char* key, const QString& fallback) {
  const QJsonValue v = json.value(QLatin1String(key));
  if (v.isUndefined() || v.isNull()) return fallback;
  if (!v.isString()) throw PlexFormatError(QStringLiteral("\"%1\" must be text").arg(QLatin1String(key)));
  return v.toString();
}

// Works on its own copy, so the caller's record keeps its token and can still be used to connect.
QJsonObject withoutToken(QJsonObject server) {
  server.remove(QStringLiteral("accessToken"));
  return server;
}

}  // namespace

// Starts from the struct's defaults and overwrites what is present. A missing serverId passes here
// as an empty string; load() is what drops such entries.
PlexProviderEntry PlexProviderEntry::fromJson(const QJsonObject& json) {
  PlexProviderEntry entry;
  entry.serverId = textMember(json, "serverId", QString());
  entry.displayName = textMember(json, "displayName", QStringLiteral("Plex Server"));
  entry.hasMovies = boolMember(json, "hasMovies", true);
  entry.hasShows = boolMember(json, "hasShows", true);
  const QJsonValue seen = json.value(QStringLiteral("lastSeen"));
  if (!seen.isUndefined() && !seen.isNull()) {
    // JSON numbers arrive as doubles, so an integer is recognised by being equal to its own floor:
    // 1500 passes, 1500.5 throws.
    if (!seen.isDouble() || std::floor(seen.toDouble()) != seen.toDouble()) {
      throw PlexFormatError(QStringLiteral("\"lastSeen\" must be an integer"));
    }
    entry.lastSeenMillis = static_cast<int64_t>(seen.toDouble());
  }
  // More lenient than the other members: a value that is not an object, or a section whose value
  // is not text, is ignored without rejecting the entry. The order set here is the sorted one of
  // QJsonObject, which fromJsonText replaces.
  const QJsonValue sections = json.value(QStringLiteral("enabledSections"));
  if (sections.isObject()) {
    const QJsonObject object = sections.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (it.value().isString()) entry.enabledSections.set(it.key(), it.value().toString());
    }
  }
  const QJsonValue server = json.value(QStringLiteral("serverJson"));
  if (!server.isUndefined() && !server.isNull()) {
    if (!server.isObject()) throw PlexFormatError(QStringLiteral("\"serverJson\" must be an object"));
    entry.serverJson = server.toObject();
  }
  return entry;
}

// Parses the text twice. The first pass checks the types and fills the members; the second goes
// back to the raw text only to recover the section order, because sections written as "9","1"
// would come out of QJsonObject as "1","9".
PlexProviderEntry PlexProviderEntry::fromJsonText(const QByteArray& objectText) {
  const QJsonDocument doc = QJsonDocument::fromJson(objectText);
  if (!doc.isObject()) throw PlexFormatError(QStringLiteral("An entry must be an object"));
  PlexProviderEntry entry = fromJson(doc.object());
  // With no usable section there is no order to restore, so the second pass is skipped.
  if (!entry.enabledSections.isEmpty()) {
    for (const auto& [key, raw] : ordered_json::objectMembers(objectText).value_or(
             std::vector<std::pair<QString, QByteArray>>{})) {
      if (key == QLatin1String("enabledSections")) entry.enabledSections = OrderedTextMap::fromJsonText(raw);
    }
  }
  return entry;
}

// Goes through the text form so that both forms omit the same members and drop the token alike.
// The resulting object does not keep the section order.
QJsonObject PlexProviderEntry::toJson() const {
  return QJsonDocument::fromJson(toJsonText()).object();
}

// The text is put together by hand because a QJsonObject would sort both the members and the
// sections. Absent optional members and an empty section map are left out, not written as null.
QByteArray PlexProviderEntry::toJsonText() const {
  using ordered_json::quote;
  QByteArray text = "{\"serverId\":" + quote(serverId) + ",\"displayName\":" + quote(displayName) +
                    ",\"hasMovies\":" + (hasMovies ? "true" : "false") + ",\"hasShows\":" +
                    (hasShows ? "true" : "false");
  if (lastSeenMillis) text += ",\"lastSeen\":" + QByteArray::number(static_cast<qlonglong>(*lastSeenMillis));
  if (!enabledSections.isEmpty()) text += ",\"enabledSections\":" + enabledSections.toJsonText();
  // The token is removed here as well as in updateEnabledSections, since a record can also reach
  // an entry through fromJson, which keeps it as read.
  if (serverJson) text += ",\"serverJson\":" + QJsonDocument(withoutToken(*serverJson)).toJson(QJsonDocument::Compact);
  return text + '}';
}

// Built on the first call and held through a pointer that is not deleted, so no destructor runs at
// exit while other static objects may still refer to it.
PlexProviderRegistry& PlexProviderRegistry::instance() {
  // Lives for the process: every window reads and writes the same list.
  static PlexProviderRegistry* registry = new PlexProviderRegistry(Preferences::open(Preferences::defaultPath()));
  return *registry;
}

PlexProviderRegistry::PlexProviderRegistry(std::shared_ptr<Preferences> preferences)
    : preferences_(std::move(preferences)) {}

// Loading is synchronous, so the returned future is already complete and later calls do no work.
Future<Done> PlexProviderRegistry::ensureInitialized() {
  if (!loaded_) load();
  return Future<Done>::ready({});
}

void PlexProviderRegistry::load() {
  // Set before reading, so the registry counts as initialized even when nothing is stored or
  // nothing could be read, and the text is not parsed again.
  loaded_ = true;
  const std::optional<QString> stored = preferences_->getString(QLatin1String(kPlexProvidersKey));
  if (!stored || stored->isEmpty()) return;
  const QByteArray text = stored->toUtf8();
  bool lost = false;
  // Splitting into raw elements first lets each one fail alone, and hands fromJsonText the
  // original text it needs for the section order.
  const auto elements = ordered_json::arrayElements(text);
  if (!elements) {
    lost = true;
  } else {
    for (const QByteArray& raw : *elements) {
      try {
        PlexProviderEntry entry = PlexProviderEntry::fromJsonText(raw);
        // An entry without an id is dropped without setting lost, so it alone does not cause a
        // backup copy.
        if (entry.serverId.isEmpty()) continue;
        // Keeps serverId unique: for stored ids a, b, a the second a replaces the first in place,
        // giving the order a, b with the later data.
        auto same = std::find_if(order_.begin(), order_.end(),
                                 [&](const PlexProviderEntry& e) { return e.serverId == entry.serverId; });
        if (same != order_.end()) {
          *same = entry;
        } else {
          order_.push_back(entry);
        }
      } catch (const std::exception& error) {
        lost = true;
        plexDebug(QStringLiteral("[PlexProviderRegistry] Skipped an unreadable entry: ") +
                  QString::fromUtf8(error.what()));
      }
    }
  }
  // The next save rewrites the list from what could be read; keep the text
  // it replaces where a person (or a later version) can still find it.
  if (lost) preferences_->setString(QLatin1String(kPlexProvidersBackupKey), *stored);
}

// Sorts a copy, leaving order_ in insertion order for saving. The sort is stable, so names that
// differ only in case stay in the order they were added.
std::vector<PlexProviderEntry> PlexProviderRegistry::entries() const {
  std::vector<PlexProviderEntry> sorted = order_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const PlexProviderEntry& a, const PlexProviderEntry& b) {
    return a.displayName.toLower() < b.displayName.toLower();
  });
  return sorted;
}

// Compares exactly, unlike the sort in entries(): "den" does not find "Den".
std::optional<PlexProviderEntry> PlexProviderRegistry::entryForDisplayName(const QString& name) const {
  for (const auto& e : order_) {
    if (e.displayName == name) return e;
  }
  return std::nullopt;
}

std::optional<PlexProviderEntry> PlexProviderRegistry::entryForServerId(const QString& serverId) const {
  for (const auto& e : order_) {
    if (e.serverId == serverId) return e;
  }
  return std::nullopt;
}

// The path of every mutation. The edit works on order_ directly and returns whether anything
// changed; false ends here with a ready future, without a write or a notification.
Future<Done> PlexProviderRegistry::change(std::function<bool()> edit) {
  // The result can be ignored because the load has finished when the call returns. Without it, an
  // edit on a fresh registry would save a list lacking the stored entries.
  ensureInitialized();
  if (!edit()) return Future<Done>::ready({});
  QByteArray text = "[";
  for (const auto& e : order_) {
    // The text starts as "[", so a size above 1 means an element is already there and a comma is
    // due. An empty list is written as "[]".
    if (text.size() > 1) text += ',';
    text += e.toJsonText();
  }
  text += ']';
  // The continuation runs only after a successful write. It captures this, so the registry has to
  // outlive a pending save.
  return requireWritten(preferences_->setString(QLatin1String(kPlexProvidersKey), QString::fromUtf8(text)),
                        QLatin1String(kPlexProvidersKey))
      .map([this](const Done&) {
        notifyListeners();
        return Done{};
      });
}

// A known server keeps the name it has. Otherwise the candidates go from plain to specific: for
// three servers named Den with ids abcdef123, abcdef999 and abcdef555 the results are "Den ·
// Plex", "Den · Plex (abcdef)" and "Den · Plex (2)".
QString PlexProviderRegistry::buildDisplayName(const QString& name, const QString& serverId) const {
  if (auto existing = entryForServerId(serverId)) return existing->displayName;
  auto taken = [this](const QString& candidate) {
    return std::any_of(order_.begin(), order_.end(), [&](const auto& e) { return e.displayName == candidate; });
  };
  const QString base = name + QStringLiteral(" \u00B7 Plex");
  if (!taken(base)) return base;
  const QString withId = base + QStringLiteral(" (") + serverId.left(6) + QStringLiteral(")");
  if (!taken(withId)) return withId;
  // Counts from 2, since the plain name stands for the first. The loop ends because a finite list
  // can occupy only finitely many numbers.
  for (int counter = 2;; ++counter) {
    const QString numbered = base + QStringLiteral(" (%1)").arg(counter);
    if (!taken(numbered)) return numbered;
  }
}

// Adds unknown servers and refreshes the time of known ones. Entries missing from the given list
// stay, and an empty list only triggers the load.
Future<Done> PlexProviderRegistry::syncWithServers(const QList<plex::PlexServer>& servers) {
  if (servers.isEmpty()) return ensureInitialized();
  return change([this, servers] {
    // Whole milliseconds on the local clock, as the entries store them.
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    bool changed = false;
    for (const plex::PlexServer& server : servers) {
      if (server.clientIdentifier.isEmpty() || server.name.isEmpty()) continue;
      auto existing = std::find_if(order_.begin(), order_.end(),
                                   [&](const auto& e) { return e.serverId == server.clientIdentifier; });
      if (existing == order_.end()) {
        PlexProviderEntry entry;
        entry.serverId = server.clientIdentifier;
        // Each new entry is appended before the next server is looked at, so its name already
        // counts as taken for the following one.
        entry.displayName = buildDisplayName(server.name, server.clientIdentifier);
        entry.lastSeenMillis = now;
        order_.push_back(entry);
        changed = true;
      } else if (existing->lastSeenMillis != now) {
        existing->lastSeenMillis = now;
        changed = true;
      }
    }
    return changed;
  });
}

Future<Done> PlexProviderRegistry::updateEnabledSections(const QString& serverId, const OrderedTextMap& sections,
                                                         std::optional<QJsonObject> serverJson) {
  return change([this, serverId, sections, serverJson] {
    auto entry = std::find_if(order_.begin(), order_.end(), [&](const auto& e) { return e.serverId == serverId; });
    if (entry == order_.end()) return false;
    // A new section map or server record counts as a change unless both
    // maps are empty and no record was given.
    const bool changed = !sections.isEmpty() || !entry->enabledSections.isEmpty() || serverJson.has_value();
    entry->enabledSections = sections;
    if (serverJson) entry->serverJson = withoutToken(*serverJson);
    return changed;
  });
}

Future<Done> PlexProviderRegistry::updateSectionHints(const QString& serverId, bool hasMovies, bool hasShows) {
  return change([this, serverId, hasMovies, hasShows] {
    auto entry = std::find_if(order_.begin(), order_.end(), [&](const auto& e) { return e.serverId == serverId; });
    // Equal hints return false, so repeating the same values costs no write and wakes no listener.
    if (entry == order_.end() || (entry->hasMovies == hasMovies && entry->hasShows == hasShows)) return false;
    entry->hasMovies = hasMovies;
    entry->hasShows = hasShows;
    return true;
  });
}

Future<Done> PlexProviderRegistry::removeServer(const QString& serverId) {
  return change([this, serverId] {
    auto entry = std::find_if(order_.begin(), order_.end(), [&](const auto& e) { return e.serverId == serverId; });
    if (entry == order_.end()) return false;
    order_.erase(entry);
    return true;
  });
}

Future<Done> PlexProviderRegistry::clear() {
  return change([this] {
    if (order_.empty()) return false;
    order_.clear();
    return true;
  });
}

PlexProviderRegistry::ListenerId PlexProviderRegistry::addListener(std::function<void()> callback,
                                                                   const QObject* owner) {
  const ListenerId id = nextListener_++;
  // The owned flag is stored separately because a null QPointer alone cannot tell a listener that
  // never had an owner from one whose owner was destroyed.
  listeners_.push_back({id, owner != nullptr, owner, std::move(callback)});
  return id;
}

// An id that is unknown or already removed matches nothing and leaves the list as it is.
void PlexProviderRegistry::removeListener(ListenerId id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; }),
                   listeners_.end());
}

void PlexProviderRegistry::notifyListeners() {
  // Listeners of closed windows go first; a callback may add or remove others.
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                  [](const Listener& l) { return l.owned && l.owner.isNull(); }),
                   listeners_.end());
  // Iterating a copy keeps the loop valid when a callback changes listeners_. A listener added
  // during the round is first called in the next one.
  const std::vector<Listener> copy = listeners_;
  for (const Listener& l : copy) {
    // Checked again for each call, because an earlier callback in this round may have destroyed
    // this listener's owner.
    if (l.owned && l.owner.isNull()) continue;
    if (l.callback) l.callback();
  }
}

}  // namespace app
