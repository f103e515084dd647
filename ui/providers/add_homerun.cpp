/*
 * Builds the form for an HDHomeRun tuner and turns a save into provider records. A save checks the
 * name, searches the network for devices, chooses the device for this record and adds records for
 * other devices that no provider holds yet. Each step starts when the future before it completes,
 * and the page may be closed in between, so callbacks hold it by QPointer and complete the promise
 * even when it is gone. Device documents gather in the window's `hdhomerunMap`, which is written
 * to the preferences only after the providers are stored.
 */
#include "providers/add_homerun.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>

#include "catalog/catalog_service.h"
#include "constants/app_strings.h"
#include "providers/provider_probes.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "utils/toasts.h"
#include "window_context/window_context.h"

namespace app {

using catalog::ProviderDetails;
using toolkit::Done;
using toolkit::Future;
using toolkit::FutureError;
using toolkit::Promise;

namespace {
constexpr char32_t kTv = 0xe333;
// The trailing slash lets `discover()` append the document's name directly; the same form is
// stored as a provider's url.
QString deviceUrl(const QString& address) { return QStringLiteral("http://") + address + QStringLiteral("/"); }
}  // namespace

AddHomerun::AddHomerun(toolkit::WindowContext& context, std::optional<ProviderDetails> details, QWidget* parent)
    : ProviderForm(context, std::move(details), parent) {
  // Reads `details_`, not the parameter, which has been moved into the base by now. Without
  // details, a default record supplies the starting values.
  const ProviderDetails d = details_ ? *details_ : ProviderDetails{};
  *fields_ = {
      {"name", "Device Name", "Name", ProviderFieldType::text, true, false, false, d.name},
      {"enabled", "Enable device", "", ProviderFieldType::checkbox, false, false, false,
       d.enabled ? QStringLiteral("true") : QStringLiteral("false")},
  };
  // The save callback may be called after the page is destroyed; it then returns a finished
  // future.
  QPointer<AddHomerun> self(this);
  buildPage(QStringLiteral("Add HDHomeRun Device"), kTv,
            [self] { return self ? self->handleSave() : Future<Done>::ready({}); }, nullptr);
}

// Looks up a device by friendly name or by its id, which is the map's key, and returns the first
// match or an empty string. An entry that is no object has an empty friendly name, so `name` must
// not be empty; `handleSave()` sees to that.
QString AddHomerun::findMatchingDeviceId(const QJsonObject& map, const QString& name) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString friendly = it.value().isObject() ? it.value().toObject().value("FriendlyName").toString() : QString();
    if (friendly == name || it.key() == name) return it.key();
  }
  return {};
}

bool AddHomerun::isIpv4Literal(const QString& address) {
  static const QRegularExpression kDottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
  if (!kDottedQuad.match(address).hasMatch()) return false;
  QHostAddress parsed;
  return parsed.setAddress(address) && parsed.protocol() == QAbstractSocket::IPv4Protocol;
}

// Asks the found addresses for their documents one after another, in the order given. The future
// doesn't report a failed search: it completes with an empty list, so the caller has one path to
// handle. Documents that carry an id also go into the window's device map.
Future<std::vector<AddHomerun::Found>> AddHomerun::discover() {
  logNet(QStringLiteral("Starting native HDHomeRun discovery via NativeWorker"));
  Promise<std::vector<Found>> result;
  QPointer<AddHomerun> self(this);
  probes().discoverHomeRun(kDiscoveryTimeoutMs).then(
      nullptr,
      [self, result](const QStringList& addresses) {
        logNet(QStringLiteral("Native discovery found %1 devices").arg(addresses.size()));
        auto found = std::make_shared<std::vector<Found>>();
        // The steps hold the chain while one of them waits; the chain only
        // knows itself weakly, so it goes with its last step.
        auto chain = std::make_shared<std::function<void(int)>>();
        std::weak_ptr<std::function<void(int)>> weak = chain;
        *chain = [self, result, addresses, found, weak](int index) {
          auto next = weak.lock();
          // When the page closes midway the result is empty, even if some devices have already
          // answered.
          if (!self || !next) return result.complete({});
          if (index >= addresses.size()) return result.complete(*found);
          const QString address = addresses[index];
          // The address becomes part of a request URL, so anything but a plain IPv4 address is
          // skipped without a request and the chain moves on.
          if (!isIpv4Literal(address)) {
            logW(QStringLiteral("HDHomeRun discovery: ignoring address that is not an IPv4 literal: ") + address);
            return (*next)(index + 1);
          }
          self->probes()
              .readDiscoverJson(deviceUrl(address) + QStringLiteral("discover.json"))
              .then(
                  nullptr,
                  [self, address, found, next, index](const QJsonObject& document) {
                    const QString id = document.value("DeviceID").toString();
                    // A document without an id can't be keyed or matched later, so it counts as no
                    // device.
                    if (self && !id.isEmpty()) {
                      QJsonObject& map = globals(self->context()).hdhomerunMap;
                      // An insert replaces the device's older document; entries of devices that
                      // didn't answer this time stay in the map.
                      map.insert(id, document);
                      found->push_back({id, address});
                    }
                    (*next)(index + 1);
                  },
                  [address, next, index](const FutureError& error) {
                    // One silent device must not end the search: its error is logged with
                    // credentials masked, and the next address is tried.
                    logW(QStringLiteral("HDHomeRun at ") + address + QStringLiteral(" gave no discover.json: ") +
                         maskCredentials(QString::fromStdString(error.message)));
                    (*next)(index + 1);
                  });
        };
        (*chain)(0);
      },
      [result](const FutureError& error) {
        logW(QStringLiteral("HDHomeRun discovery failed: ") + QString::fromStdString(error.message));
        result.complete({});
      });
  return result.future();
}

Future<Done> AddHomerun::handleSave() {
  const QString name = getVal("name").trimmed();
  const bool enabled = getVal("enabled").toLower() == QStringLiteral("true");
  if (name.isEmpty()) return showToastLong(&context(), QStringLiteral("Provide a HDHomeRun"));
  if (refuseDuplicateName(name)) return Future<Done>::ready({});
  QString deviceId;
  QString url;
  // When an existing provider is edited, its record is found under the name it had before the
  // edit, so a rename keeps the device and its url.
  if (catalog::CatalogService* catalog = service(); catalog && !original_name_.isEmpty()) {
    if (const catalog::Provider* stored = catalog->provider(original_name_)) {
      deviceId = stored->providerDetail.homerunDeviceId;
      url = stored->providerDetail.url;
    }
  }
  Promise<Done> done;
  QPointer<AddHomerun> self(this);
  // The form's values are captured by value before the search, so what is typed while it runs
  // doesn't change this save.
  discover().then(nullptr, [self, name, enabled, deviceId, url, done](const std::vector<Found>& found) {
    if (!self) return done.complete({});
    self->finishSave(name, enabled, deviceId, url, found, done);
  });
  return done.future();
}

// Chooses the device in a fixed order: the one already stored, then one whose name or id equals
// the typed name, then the first found device no other provider holds. With A held by another
// provider and B free, a new record with an unmatched name gets B.
void AddHomerun::finishSave(const QString& name, bool enabled, QString deviceId, QString url,
                            const std::vector<Found>& found, Promise<Done> done) {
  catalog::CatalogService* catalog = service();
  if (!catalog) return done.complete({});
  QJsonObject& map = globals(context()).hdhomerunMap;
  // The record being edited is left out by its original name; otherwise its own device would look
  // taken.
  auto heldByOther = [&](const QString& id) {
    for (const auto& [key, entry] : catalog->providers())
      if (key != original_name_ && entry.providerDetail.homerunDeviceId == id) return true;
    return false;
  };
  if (deviceId.isEmpty()) deviceId = findMatchingDeviceId(map, name);
  if (deviceId.isEmpty()) {
    for (const Found& device : found) {
      if (!heldByOther(device.deviceId)) {
        deviceId = device.deviceId;
        break;
      }
    }
  }
  if (deviceId.isEmpty()) {
    showToastLong(&context(), QStringLiteral("No HDHomeRun device found on the network."));
    return done.complete({});
  }
  // A device that answered gets its present address, which may have changed since the last save; a
  // stored device that stayed silent keeps its stored url.
  for (const Found& device : found)
    if (device.deviceId == deviceId) url = deviceUrl(device.address);

  ProviderDetails record;
  record.name = name;
  record.enabled = enabled;
  record.vodEnabled = false;
  record.homerunDeviceId = deviceId;
  record.url = url;
  // Found devices that are neither chosen nor held become records of their own. If A, B and C
  // answer, A is chosen and C belongs to another provider, only B is added.
  std::vector<ProviderDetails> extra;
  for (const Found& device : found) {
    if (device.deviceId == deviceId || heldByOther(device.deviceId)) continue;
    ProviderDetails other;
    // The id in the name keeps two devices with the same friendly name apart: "Tuner" with id 10AB
    // becomes "Tuner 10AB".
    other.name = map.value(device.deviceId).toObject().value("FriendlyName").toString() + QStringLiteral(" ") +
                 device.deviceId;
    // Skips a name that is typed in the form or already in the catalogue, so an extra record
    // doesn't collide with an existing one.
    if (other.name == name || catalog->provider(other.name)) continue;
    other.vodEnabled = false;
    other.homerunDeviceId = device.deviceId;
    other.url = deviceUrl(device.address);
    extra.push_back(other);
    logSave(QStringLiteral("Added HDHomeRun ") + device.deviceId + QStringLiteral(" to Providers"));
  }
  QPointer<AddHomerun> self(this);
  storeAndPersist(record, extra).then(nullptr, [self, record, done](const bool& saved) {
    // If storing did not succeed, the page stays open and the device map is not written.
    if (!self || !saved) return done.complete({});
    const QJsonObject map = globals(self->context()).hdhomerunMap;
    auto prefs = globals(self->context()).prefs;
    Future<bool> stored = prefs ? prefs->setString(QStringLiteral("hdhomerunMap"),
                                                   QString::fromUtf8(QJsonDocument(map).toJson(QJsonDocument::Compact)))
                                : Future<bool>::ready(false);
    // The result is ignored: the providers are stored by now, so the refresh goes ahead even
    // without preferences.
    stored.then(nullptr, [self, record, done](const bool&) {
      if (!self) return done.complete({});
      self->homeRefresh().then(nullptr, [self, record, done](const Done&) {
        if (!self) return done.complete({});
        QString text = AppStrings::format(AppStrings::hdhomerunProviderSaved, {record.name});
        text += record.enabled ? QStringLiteral(" Device ID: ") + record.homerunDeviceId + QStringLiteral(".")
                               : QStringLiteral(" (disabled).");
        showToastLong(&self->context(), text);
        // The page closes only after the refresh. `done` is the callback's own copy, so it can
        // still be completed afterwards.
        self->close();
        done.complete({});
      });
    });
  });
}

}  // namespace app
