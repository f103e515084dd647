#pragma once
// What the provider forms and the statistics page ask of the network, the
// devices and the core: each a replaceable function, so that offscreen tests
// give scripted answers while the window's real ones go to the core.
//
// Every future completes on the GUI thread and never blocks it: downloads
// run in the core (its HTTP client on a worker thread, or its local server
// for the playlist test), the guide-store reads in the window's background
// worker.
// Texts that reach a toast or a log are masked first (`maskCredentials`).
//
// A WindowContext service (made on first use with the real functions);
// tests overwrite members before the page opens. GUI thread only.
#include <functional>
#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "future/future.h"
#include "records/provider_details.h"

namespace toolkit {
class WindowContext;
}

namespace app {

// User info, secret query values and Xtream path segments replaced.
QString maskCredentials(const QString& text);

struct ProviderProbes {
  ProviderProbes() = default;
  explicit ProviderProbes(toolkit::WindowContext& context);

  // Empty when the playlist answered (2xx) and its head held a channel,
  // else what failed ("HTTP 404", "URL did not return data", "M3U did not
  // parse, data length: N", or the error). Never fails.
  std::function<toolkit::Future<QString>(const QString& url)> testM3U;
  // The panel's account test: empty when it answered, else a message. May fail.
  std::function<toolkit::Future<QString>(const catalog::ProviderDetails&)> testXtream;
  // The IPv4 addresses of the tuners that answered the broadcast.
  std::function<toolkit::Future<QStringList>(int timeoutMs)> discoverHomeRun;
  // A tuner's "discover.json" object; fails when it does not answer one.
  std::function<toolkit::Future<QJsonObject>(const QString& url)> readDiscoverJson;
  // The guide store's meta map, read in the background worker; none when
  // the store cannot answer.
  std::function<toolkit::Future<std::optional<QJsonObject>>()> guideMeta;
  // The core's guide coverage, counted now for every provider (its
  // "providerCoverage" map); empty when the core cannot answer. Never fails.
  std::function<toolkit::Future<QJsonObject>()> guideCoverage;
  // The guide's retention policy (catch-up archives kept): the number of
  // programmes removed. Fails with the store's error.
  std::function<toolkit::Future<int>()> runGuideRetention;
  // Asks the core to sync one provider now; true only when the trigger was
  // accepted (false also without a catalogue client).
  std::function<toolkit::Future<bool>(const QString& providerName)> refreshProvider;
  // The end of the provider's running sync, as the core reports it: empty
  // when it completed, else the core's reason.
  std::function<toolkit::Future<QString>(const QString& providerName)> syncEnded;
};

// The real test: the core reads the playlist up to its first entry (the
// window's catalogue client asks it, starting the local server if need be).
toolkit::Future<QString> testM3UWithCore(toolkit::WindowContext& context, const QString& url,
                                         const QMap<QString, QString>& headers);

}  // namespace app
