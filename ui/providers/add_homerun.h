#pragma once
// `AddHomerun`: adds or edits an HDHomeRun tuner provider. The user gives a
// name and whether the device is enabled; Save finds the devices on the
// network and gives the provider its tuner before anything is saved:
//  1. discovery (the worker's broadcast, 2 s), then each found device's
//     "discover.json" (IPv4 literals only) into the device map;
//  2. the provider keeps its device id (edit mode), else takes the device
//     named like it in the map, else the first found device that no
//     provider has; its URL is "http://<address>/", which the core's sync
//     reads the line-up from;
//  3. every other new device becomes a provider named "<FriendlyName>
//     <DeviceID>" with its id and URL (one provider per device);
//  4. all of it is saved once, then the device map is stored under the
//     preference "hdhomerunMap", then the toast.
// With no device found and no known id nothing is saved: "No HDHomeRun
// device found on the network." GUI thread only.
#include <optional>

#include <QJsonObject>

#include "providers/provider_form.h"

namespace app {

class AddHomerun : public ProviderForm {
  Q_OBJECT
 public:
  static constexpr int kDiscoveryTimeoutMs = 2000;

  AddHomerun(toolkit::WindowContext& context, std::optional<catalog::ProviderDetails> details = std::nullopt,
             QWidget* parent = nullptr);

  toolkit::Future<toolkit::Done> handleSave();

  // The id of the first map entry whose "FriendlyName" (or key) is `name`.
  static QString findMatchingDeviceId(const QJsonObject& map, const QString& name);
  // Dotted-quad IPv4 literals only: discovery answers are not trusted as
  // host names.
  static bool isIpv4Literal(const QString& address);

 private:
  struct Found {
    QString deviceId;
    QString address;
  };
  toolkit::Future<std::vector<Found>> discover();
  void finishSave(const QString& name, bool enabled, QString deviceId, QString url, const std::vector<Found>& found,
                  toolkit::Promise<toolkit::Done> done);
};

}  // namespace app
