#pragma once
// HomerunControl: one TCP control connection to an HDHomeRun tuner device,
// used for one tuning and disposed of right after. Every member but `dispose`
// and `generateLockKey` raises StateError "HomerunControl has been disposed"
// after `dispose`.
//
// `connect` runs on a worker thread (a device that does not answer blocks for
// the core's time-outs); the other members each make one short round trip to
// the device and may be called from one thread at a time, the GUI thread or a
// worker. Work in flight keeps the native object alive; `dispose` never waits.
#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

#include "future/future.h"

namespace zenthra {

class HomerunControl {
 public:
  static constexpr int32_t kControlPort = 65001;

  // Raises ZenthraException "Failed to create HomerunControl".
  HomerunControl();
  ~HomerunControl();
  HomerunControl(const HomerunControl&) = delete;
  HomerunControl& operator=(const HomerunControl&) = delete;

  // True on the GUI thread when the device accepted the connection.
  toolkit::Future<bool> connect(const QString& address);
  // The blocking form, for code that already runs on a worker thread.
  bool connectBlocking(const QString& address);
  int32_t findAvailableTuner(int32_t tunerCount);
  static uint32_t generateLockKey(const QString& ipv4Address);
  // The tuner's lock key as the device reports it ("none" when free); absent
  // when the exchange failed.
  std::optional<QString> lockKey(int32_t tuner);
  bool acquireLock(int32_t tuner, uint32_t lockKey);
  bool setChannel(int32_t tuner, const QString& channel, uint32_t lockKey);
  bool setProgram(int32_t tuner, const QString& program, uint32_t lockKey);
  bool setTarget(int32_t tuner, const QString& target, uint32_t lockKey);

  bool isDisposed() const { return native_ == nullptr; }
  void dispose();

 private:
  struct Native;
  const std::shared_ptr<Native>& live() const;
  std::shared_ptr<Native> native_;
};

}  // namespace zenthra
