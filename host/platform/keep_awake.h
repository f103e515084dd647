#pragma once
// Keeps the display awake while any window asks for it, through the session
// bus's screen-saver inhibition (org.freedesktop.ScreenSaver).
//
// Each window is a holder of its own: the display stays awake while any
// holder holds, so one window letting go never ends another's keep-awake.
// A window that closes must let go (`SetHeld(holder, false)`). Calls never
// block; the bus answers later. Without a session bus or a screen-saver
// service nothing happens. GUI thread only.

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <optional>
#include <set>

namespace orvel::platform {

class KeepAwake : public QObject {
  Q_OBJECT

 public:
  // The process's instance on the session bus.
  static KeepAwake& Instance();

  explicit KeepAwake(QDBusConnection bus, QObject* parent = nullptr);
  ~KeepAwake() override;

  // `holder` names the window (any value unique among the live windows).
  void SetHeld(uintptr_t holder, bool held);
  bool IsEnabled() const { return !holders_.empty(); }
  size_t HolderCount() const { return holders_.size(); }
  // True once the screen saver has granted the inhibition.
  bool IsInhibiting() const { return cookie_.has_value(); }

 private:
  void Update();
  void Release();

  QDBusConnection bus_;
  std::set<uintptr_t> holders_;
  bool requestPending_ = false;
  std::optional<uint32_t> cookie_;
};

}  // namespace orvel::platform
