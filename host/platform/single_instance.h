#pragma once
// One Orvel process per user: the first start holds a lock file in the
// runtime folder and listens on a local socket beside it; a later start finds
// the lock held, asks the running process for one more window over the socket
// and exits.
//
// The lock is taken before the Qt application exists; listening needs the
// event loop's thread and starts once the application object exists. A
// request that arrives in between waits in the caller's retry (the socket
// does not exist yet) rather than being lost.
// GUI thread only, except SendNewWindowRequest, which needs no Qt at all.

#include <QObject>
#include <memory>
#include <string>

class QLocalServer;
class QLockFile;

namespace orvel::platform {

inline constexpr const char* kNewWindowRequest = "new-window\n";
inline constexpr const char* kNewWindowAccepted = "ok\n";

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  enum class Role { primary, secondary, unavailable };

  // `folder` is a private folder of this user (RuntimeFolder()).
  explicit SingleInstance(std::string folder);
  ~SingleInstance() override;

  // Takes the lock. A lock left by a process that no longer runs is taken
  // over. `unavailable` when the folder cannot hold the lock.
  Role Acquire();
  // Primary only: starts accepting requests; emits newWindowRequested for each.
  bool StartListening();
  // Stops accepting requests; call it before the application object goes.
  void StopListening();

  std::string SocketPath() const { return folder_ + "/Orvel_SingleInstance"; }

  // Secondary side: delivers one request and waits for the running process
  // to accept it, retrying while its socket is not there yet. False when no
  // running process accepted it within `timeoutMs`.
  static bool SendNewWindowRequest(const std::string& socketPath, int timeoutMs);

 signals:
  void newWindowRequested();

 private:
  void OnConnection();

  std::string folder_;
  std::unique_ptr<QLockFile> lock_;
  QLocalServer* server_ = nullptr;
};

}  // namespace orvel::platform
