#pragma once
// Keeps the display awake while any window asks for it, through the session
// bus's screen-saver inhibition (org.freedesktop.ScreenSaver).
//
// One state for the whole process, like the system's own execution state:
// the last call wins, whichever window makes it. Calls never block; the bus
// answers later. Without a session bus or a screen-saver service nothing
// happens. GUI thread only.

#include <QDBusConnection>
#include <QObject>
#include <cstdint>
#include <optional>

namespace orvel::platform {

class KeepAwake : public QObject {
  Q_OBJECT

 public:
  // The process's instance on the session bus.
  static KeepAwake& Instance();

  explicit KeepAwake(QDBusConnection bus, QObject* parent = nullptr);
  ~KeepAwake() override;

  void SetEnabled(bool enabled);
  bool IsEnabled() const { return wanted_; }
  // True once the screen saver has granted the inhibition.
  bool IsInhibiting() const { return cookie_.has_value(); }

 private:
  void Release();

  QDBusConnection bus_;
  bool wanted_ = false;
  bool requestPending_ = false;
  std::optional<uint32_t> cookie_;
};

}  // namespace orvel::platform
