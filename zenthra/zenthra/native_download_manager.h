#pragma once
// NativeDownloadManager: the typed handle of the core's download manager.
//
// Owns the manager from construction until `dispose` (or destruction); every
// member but `dispose` then raises StateError "NativeDownloadManager has been
// disposed". `setCallback` routes the core's events through a
// DownloadEventRelay to the GUI thread; `dispose` clears the core's callback
// before destroying the manager and closes the relay last, so no event can
// reach a closed listener. GUI-thread use. Windows do not make their own:
// they share the process's one manager through SharedDownloadManager.
#include <cstdint>
#include <functional>
#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace zenthra {

class DownloadEventRelay;
class VodProxy;

class NativeDownloadManager {
 public:
  // Raises ZenthraException "Failed to create NativeDownloadManager".
  explicit NativeDownloadManager(const QString& downloadsDir);
  ~NativeDownloadManager();
  NativeDownloadManager(const NativeDownloadManager&) = delete;
  NativeDownloadManager& operator=(const NativeDownloadManager&) = delete;

  void start();
  // Raises ZenthraException "Failed to enqueue download: <last error>".
  QJsonObject enqueue(const QJsonObject& item);
  void pause(const QString& id);
  void resume(const QString& id);
  void remove(const QString& id);
  QJsonArray getAllItems();
  void setMaxConcurrent(int32_t count);  // the core clamps to 1..4
  void setEventBroadcaster(const VodProxy& proxy);
  void setCallback(std::function<void(const QJsonObject&)> callback);

  bool isDisposed() const { return disposed_; }
  void dispose();

 private:
  void* live() const;
  void* handle_ = nullptr;
  bool disposed_ = false;
  std::unique_ptr<DownloadEventRelay> listener_;
};

}  // namespace zenthra
