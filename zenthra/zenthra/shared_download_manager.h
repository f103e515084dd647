#pragma once
// The process's one download manager, shared by every window.
//
// Two managers over one "downloads.db" and one folder would be two writers of
// the same queue and the same ".tmp" files, so windows never create their own:
// each `acquire`s the shared one (created, given its concurrency, its event
// fan-out and started on the first acquire for a folder) and subscribes to its
// events. The manager is disposed when the last window lets go. Every event
// reaches every live subscriber on the GUI thread, in the core's order.
// GUI-thread use only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include "zenthra/native_download_manager.h"

namespace zenthra {

class SharedDownloadManager {
 public:
  using Listener = std::function<void(const QJsonObject&)>;

  // Raises ZenthraException when the manager cannot be created.
  static std::shared_ptr<SharedDownloadManager> acquire(const QString& downloadsDir, int32_t maxConcurrent);

  explicit SharedDownloadManager(const QString& downloadsDir);
  ~SharedDownloadManager();

  NativeDownloadManager& manager() { return manager_; }

  // `listener` runs for each event until `unsubscribe` or until `guard` (when
  // not null) is destroyed. Returns the subscription's id.
  int subscribe(const QObject* guard, Listener listener);
  void unsubscribe(int id);

 private:
  struct Subscriber {
    int id;
    bool guarded;
    QPointer<const QObject> guard;
    Listener listener;
  };
  void fanOut(const QJsonObject& event);

  QString downloadsDir_;
  NativeDownloadManager manager_;
  std::vector<Subscriber> subscribers_;
  int nextId_ = 1;
};

}  // namespace zenthra
