/*
 * Drives one tuner connection through a native handle held in a shared Native object. The
 * constructor creates the handle, live() guards the members that need it, and dispose() drops this
 * object's share. Background work takes its own share, so the handle is destroyed when the last
 * holder lets go.
 */
#include "zenthra/homerun_control.h"

#include "zenthra/native_text.h"
#include "zenthra/off_gui.h"
#include "zenthra/zenthra.h"
#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {
const VykApi& api() { return Zenthra::bindings().table(); }
}  // namespace

struct HomerunControl::Native {
  explicit Native(void* h) : handle(h) {}
  ~Native() { api().catalog_homerun_destroy(handle); }
  void* handle;
};

HomerunControl::HomerunControl() {
  Zenthra::ensureInitialized();
  void* handle = api().catalog_homerun_create();
  if (!handle) throw ZenthraException(QStringLiteral("Failed to create HomerunControl"));
  native_ = std::make_shared<Native>(handle);
}

HomerunControl::~HomerunControl() { dispose(); }

const std::shared_ptr<HomerunControl::Native>& HomerunControl::live() const {
  if (!native_) throw StateError(QStringLiteral("HomerunControl has been disposed"));
  return native_;
}

toolkit::Future<bool> HomerunControl::connect(const QString& address) {
  // live() runs on the calling thread, so a disposed control raises here at once and not through
  // the future.
  std::shared_ptr<Native> native = live();
  // The job captures native and a copy of the address instead of this, so it does not depend on
  // the control still existing.
  return runOffGui([native, address] {
    NativeText host(address);
    return api().catalog_homerun_connect(native->handle, host.get(), kControlPort) != 0;
  });
}

bool HomerunControl::connectBlocking(const QString& address) {
  void* h = live()->handle;
  NativeText host(address);
  // Non-zero means success in this class's calls, the reverse of the EPG ingest status.
  return api().catalog_homerun_connect(h, host.get(), kControlPort) != 0;
}

int32_t HomerunControl::findAvailableTuner(int32_t tunerCount) {
  return api().catalog_homerun_find_available_tuner(live()->handle, tunerCount);
}

uint32_t HomerunControl::generateLockKey(const QString& ipv4Address) {
  // Being static, this can run before any constructor has initialized the library.
  Zenthra::ensureInitialized();
  NativeText ip(ipv4Address);
  return api().catalog_homerun_generate_lockkey(ip.get());
}

std::optional<QString> HomerunControl::lockKey(int32_t tuner) {
  return takeHeapText(api().catalog_homerun_get_lockkey(live()->handle, tuner));
}

bool HomerunControl::acquireLock(int32_t tuner, uint32_t lockKey) {
  return api().catalog_homerun_acquire_lock(live()->handle, tuner, lockKey) != 0;
}

bool HomerunControl::setChannel(int32_t tuner, const QString& channel, uint32_t lockKey) {
  void* h = live()->handle;
  NativeText value(channel);
  return api().catalog_homerun_set_channel(h, tuner, value.get(), lockKey) != 0;
}

bool HomerunControl::setProgram(int32_t tuner, const QString& program, uint32_t lockKey) {
  void* h = live()->handle;
  NativeText value(program);
  return api().catalog_homerun_set_program(h, tuner, value.get(), lockKey) != 0;
}

bool HomerunControl::setTarget(int32_t tuner, const QString& target, uint32_t lockKey) {
  void* h = live()->handle;
  NativeText value(target);
  return api().catalog_homerun_set_target(h, tuner, value.get(), lockKey) != 0;
}

// Calling this again does nothing. With a connect still running, the worker's share may be the
// last, so the handle can be destroyed on that thread.
void HomerunControl::dispose() { native_.reset(); }

}  // namespace zenthra
