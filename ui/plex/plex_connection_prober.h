#pragma once
// The UI's own timing of a server connection: GET <uri>/identity with
// "Accept: application/json" and, only where the token may travel (https,
// or plain http to a private or loopback host), "X-Plex-Token".
//
// `HttpConnectionProber` bounds each request by 5 seconds on the given
// clock and measures on it; `close` aborts what is in flight and refuses
// later probes. The clock must outlive the prober. GUI-thread only.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "clock/clock.h"
#include "models/plex_server.h"
#include "utils/plex_future.h"

class QNetworkAccessManager;

namespace app {

class PlexConnectionProber {
 public:
  virtual ~PlexConnectionProber() = default;
  // The elapsed whole milliseconds of a 200 answer; absent for any other
  // status, a time-out or a failure.
  virtual plex::Future<std::optional<int64_t>> probe(const plex::PlexConnection& connection,
                                                     const std::optional<QString>& token) = 0;
  virtual void close() {}
};

class HttpConnectionProber : public PlexConnectionProber {
 public:
  static constexpr toolkit::Millis kTimeout{5000};
  explicit HttpConnectionProber(toolkit::Clock& clock);
  ~HttpConnectionProber() override;
  plex::Future<std::optional<int64_t>> probe(const plex::PlexConnection& connection,
                                             const std::optional<QString>& token) override;
  void close() override;

 private:
  toolkit::Clock& clock_;
  std::unique_ptr<QNetworkAccessManager> network_;
  bool closed_ = false;
};

}  // namespace app
