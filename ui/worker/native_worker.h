#pragma once
// NativeWorker: the GUI side of one window's background worker, the thread
// that carries every store call the window routes through it, so that the
// blocking calls into the core's content, guide, history and settings stores
// never stall the GUI thread (which all windows share).
//
// One per window (a `WindowContext` service). `initialize` starts a worker
// thread and waits, without blocking, for its handshake (10 s limit);
// `execute` sends one request and yields the reply's result, an error text,
// a time-out (30 s from the send) or the worker's stop. The worker serves
// requests strictly one after another in sending order. A reply that comes
// after its request timed out is dropped.
//
// The worker thread owns its own store handles (opened by `initStores` and
// `initHistoryStore`); no handle ever crosses to the GUI side. When the
// worker dies, every waiting request fails with "NativeWorker stopped: " and
// the error; the next `initialize`/`execute` starts a fresh worker, which is
// first sent again the last `initStores` and `initHistoryStore` requests so
// that it holds the same stores as the worker it replaces.
//
// GUI-thread only, except the test hooks, which run on the worker thread.
// Destroying a NativeWorker never waits for its thread: the thread finishes
// the request it is serving, closes its stores and ends on its own; replies
// it still sends are dropped.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QVariant>

#include "clock/clock.h"
#include "future/future.h"
#include "worker/native_worker_message.h"

namespace toolkit {
class WindowContext;
}

namespace app {

namespace worker {
struct WorkerLink;
}

// Test seams, null in the program. Both run on the worker thread.
struct NativeWorkerTestHooks {
  // Before the handshake is sent (a test can hold the start here).
  std::function<void()> beforeHandshake;
  // Before each request is served, outside the handler's error capture: an
  // exception thrown here ends the worker thread as a fatal error would.
  std::function<void(const NativeWorkerRequest&)> beforeServe;
};

class NativeWorker {
 public:
  struct Options {
    // Times the handshake and the requests; null: a real clock of its own.
    // Must outlive the worker.
    toolkit::Clock* clock = nullptr;
    toolkit::Millis handshakeLimit{10000};
    toolkit::Millis requestLimit{30000};
    NativeWorkerTestHooks hooks;
  };

  // The window's worker on the window's clock.
  explicit NativeWorker(toolkit::WindowContext& context);
  explicit NativeWorker(Options options);
  NativeWorker(const NativeWorker&) = delete;
  NativeWorker& operator=(const NativeWorker&) = delete;
  ~NativeWorker();

  // The window's worker (its `WindowContext` service).
  static NativeWorker& instance(toolkit::WindowContext& context);

  // Starts the worker unless it runs; callers during a start share it.
  // Fails with "NativeWorker failed to start" (handshake error or exit) or a
  // time-out; the next call tries again.
  toolkit::Future<toolkit::Done> initialize();

  // Sends one request (starting the worker first when needed). The result
  // as described for NativeWorkerResponse; failures: the reply's error text
  // (Kind::Failed), "NativeWorker timeout for NativeWorkerAction.<name>"
  // (Kind::TimedOut), "NativeWorker stopped: <error>" (Kind::Failed).
  toolkit::Future<QVariant> execute(NativeWorkerAction action, NativeWorkerPayload payload = {});

  bool isRunning() const { return _isRunning; }
  // The last `initStores` succeeded and named the guide, content and
  // settings paths; false again on any stop.
  bool storesReady() const { return _storesReady; }

 private:
  struct Pending;

  toolkit::Future<toolkit::Done> _initializeImpl();
  void _handleHandshake(uint64_t generation, std::shared_ptr<worker::WorkerLink> link);
  void _handleResponse(uint64_t generation, NativeWorkerResponse response);
  void _handleWorkerFailure(const QString& error, const std::optional<QString>& stack = std::nullopt);
  void _handleWorkerEnd(uint64_t generation, std::optional<QString> fatalError);
  void _disposePorts();
  void _failStart(const toolkit::FutureError& error);
  uint64_t send(NativeWorkerAction action, const NativeWorkerPayload& payload, toolkit::Promise<QVariant> promise);
  void replayOpenRequests();
  void rememberOpenRequest(NativeWorkerAction action, const NativeWorkerPayload& payload);

  std::unique_ptr<toolkit::Clock> ownClock_;
  toolkit::Clock* clock_;
  toolkit::Millis handshakeLimit_;
  toolkit::Millis requestLimit_;
  NativeWorkerTestHooks hooks_;

  // The running worker's command queue; null until the handshake and after a stop.
  std::shared_ptr<worker::WorkerLink> _sendPort;
  // The queue of a worker whose handshake is awaited.
  std::shared_ptr<worker::WorkerLink> startingLink_;
  // Events of a worker are delivered only while their generation is current.
  uint64_t generation_ = 0;
  bool handshakeWaiting_ = false;
  toolkit::Timer handshakeTimer_;
  std::optional<toolkit::Promise<toolkit::Done>> startPromise_;
  std::optional<toolkit::Future<toolkit::Done>> _initFuture;
  std::map<uint64_t, std::unique_ptr<Pending>> _pending;
  // Requests made while the worker starts, sent in call order once it runs.
  struct Queued {
    NativeWorkerAction action;
    NativeWorkerPayload payload;
    toolkit::Promise<QVariant> promise;
  };
  std::vector<Queued> waitingForStart_;
  uint64_t nextId_ = 1;
  bool _isRunning = false;
  bool _storesReady = false;
  bool everStarted_ = false;
  std::optional<NativeWorkerPayload> lastInitStores_;
  std::optional<NativeWorkerPayload> lastInitHistoryStore_;
  // Guards the GUI-thread callbacks that outlive this object.
  std::shared_ptr<NativeWorker*> self_;
};

}  // namespace app
