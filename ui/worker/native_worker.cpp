/*
 * Runs the GUI half of a request and reply protocol with a worker thread. execute queues a request
 * while no worker runs, or hands it to send, which files it in _pending under a new id with a
 * timer and posts it. The reply, the timer or the worker's end takes it out again and settles its
 * promise. What the worker thread reports is posted to the GUI thread with the generation it
 * belongs to; _disposePorts raises that number, so events of a worker that was given up are
 * ignored.
 */
#include "worker/native_worker.h"

#include <system_error>
#include <utility>

#include "utils/logger.h"
#include "window_context/window_context.h"
#include "worker/payload_reader.h"
#include "worker/worker_entry.h"
#include "worker/worker_link.h"
#include "worker/worker_threads.h"

namespace app {

using toolkit::Done;
using toolkit::FutureError;
using zenthra::VykLogLevel;

// A request that was sent and not yet answered. Action and payload are kept so that a time-out can
// name the action and a successful initStores can be judged by the paths it named.
struct NativeWorker::Pending {
  NativeWorkerAction action;
  NativeWorkerPayload payload;
  toolkit::Promise<QVariant> promise;
  toolkit::Timer timer;
};

namespace {

void log(VykLogLevel level, const QString& line) { logAt(level, QStringLiteral("[NativeWorker] ") + line); }

// A key that is absent reads as an invalid QVariant, so leaving a path out and setting it to null
// count the same.
bool namesPath(const NativeWorkerPayload& payload, const char* key) {
  return !worker::isNullValue(payload.value(QLatin1String(key)));
}

NativeWorker::Options windowOptions(toolkit::WindowContext& context) {
  NativeWorker::Options options;
  options.clock = &context.clock();
  return options;
}

}  // namespace

NativeWorker::NativeWorker(toolkit::WindowContext& context) : NativeWorker(windowOptions(context)) {}

// Members are initialised in declaration order, so ownClock_ must stay declared before clock_,
// which reads it here.
NativeWorker::NativeWorker(Options options)
    : ownClock_(options.clock ? nullptr : std::make_unique<toolkit::RealClock>()),
      clock_(options.clock ? options.clock : ownClock_.get()),
      handshakeLimit_(options.handshakeLimit),
      requestLimit_(options.requestLimit),
      hooks_(std::move(options.hooks)),
      self_(std::make_shared<NativeWorker*>(this)) {}

// The pointer behind self_ is cleared before anything else, so callbacks already posted to the GUI
// thread find no object to call.
NativeWorker::~NativeWorker() {
  *self_ = nullptr;
  self_.reset();
  _disposePorts();
  const std::string disposed = "NativeWorker stopped: NativeWorker disposed";
  auto pending = std::move(_pending);
  for (auto& [id, entry] : pending) entry->promise.fail(disposed);
  for (auto& request : waitingForStart_) request.promise.fail(disposed);
}

NativeWorker& NativeWorker::instance(toolkit::WindowContext& context) { return context.service<NativeWorker>(); }

toolkit::Future<Done> NativeWorker::initialize() {
  if (_isRunning) return toolkit::Future<Done>::ready(Done{});
  if (_initFuture) return *_initFuture;
  return _initializeImpl();
}

toolkit::Future<Done> NativeWorker::_initializeImpl() {
  log(VykLogLevel::info, QStringLiteral("Initializing..."));
  _disposePorts();
  // Read after _disposePorts has raised the number. Taken before, it would already be out of date
  // and this start's own handshake would be turned away.
  const uint64_t generation = generation_;
  toolkit::Promise<Done> promise;
  startPromise_ = promise;
  _initFuture = promise.future();
  // Held locally because a failed thread start below runs _failStart, which resets _initFuture;
  // the caller still gets the future that carries the error.
  const toolkit::Future<Done> started = promise.future();
  handshakeWaiting_ = true;

  std::weak_ptr<NativeWorker*> self = self_;
  worker::WorkerEnds ends;
  // The worker thread can outlive this object, so the callback holds a weak pointer instead of
  // this, and looks behind it only on the GUI thread.
  ends.handshake = [self, generation](std::shared_ptr<worker::WorkerLink> link) {
    toolkit::detail::postToGui([self, generation, link] {
      auto live = self.lock();
      if (live && *live) {
        (*live)->_handleHandshake(generation, link);
      } else {
        // Nobody is left to send requests, and closing the queue is what lets the thread end.
        link->close();
      }
    });
  };
  ends.ended = [self, generation](std::optional<QString> fatal) {
    toolkit::detail::postToGui([self, generation, fatal] {
      auto live = self.lock();
      if (live && *live) (*live)->_handleWorkerEnd(generation, fatal);
    });
  };
  ends.hooks = hooks_;

  auto link = std::make_shared<worker::WorkerLink>();
  startingLink_ = link;
  handshakeTimer_ = clock_->start(handshakeLimit_, [this, generation] {
    if (generation != generation_ || !handshakeWaiting_) return;
    const QString message = QStringLiteral("NativeWorker failed to start: no handshake within %1 ms")
                                .arg(handshakeLimit_.count());
    log(VykLogLevel::error, QStringLiteral("Failed to initialize: ") + message);
    _failStart(FutureError{FutureError::Kind::TimedOut, message.toStdString()});
  });
  try {
    // The link and the ends are captured by value, so the thread needs nothing from this object.
    worker::startWorkerThread(link, [link, ends] { worker::workerEntrypoint(link, ends); });
  } catch (const std::system_error& error) {
    _failStart(FutureError{FutureError::Kind::Failed,
                           QStringLiteral("NativeWorker failed to start: %1").arg(error.what()).toStdString()});
  }
  return started;
}

// Ends a start that came to nothing. _initFuture is reset before the promise fails, so a caller
// who tries again gets a new start and not the failed future.
void NativeWorker::_failStart(const FutureError& error) {
  handshakeWaiting_ = false;
  handshakeTimer_.cancel();
  _disposePorts();
  _initFuture.reset();
  if (auto promise = std::exchange(startPromise_, std::nullopt)) promise->fail(error);
  // Emptied in one step, so a request queued while these promises fail stays for the next start.
  auto queued = std::exchange(waitingForStart_, {});
  for (auto& request : queued) request.promise.fail(error);
}

void NativeWorker::_handleHandshake(uint64_t generation, std::shared_ptr<worker::WorkerLink> link) {
  // This worker was given up, by a time-out or a later start; its link is closed so that its
  // thread does not wait for requests.
  if (generation != generation_ || !handshakeWaiting_) {
    link->close();
    return;
  }
  handshakeWaiting_ = false;
  handshakeTimer_.cancel();
  startingLink_.reset();
  _sendPort = std::move(link);

  std::weak_ptr<NativeWorker*> self = self_;
  // Goes into the queue ahead of all requests, so the worker knows where to send replies before it
  // has one to send.
  _sendPort->post(worker::ReplyRoute([self, generation](NativeWorkerResponse response) {
    toolkit::detail::postToGui([self, generation, response = std::move(response)]() mutable {
      auto live = self.lock();
      if (live && *live) (*live)->_handleResponse(generation, std::move(response));
    });
  }));
  // send refuses requests while this is false, so it must be set before the replay and the queue
  // below.
  _isRunning = true;
  log(VykLogLevel::info, QStringLiteral("Started"));
  _initFuture.reset();
  // The worker serves in sending order, so the stores must be reopened before the queued requests
  // leave; a queued settingsGet would otherwise find no settings store.
  if (everStarted_) replayOpenRequests();
  everStarted_ = true;
  auto queued = std::exchange(waitingForStart_, {});
  for (auto& request : queued) send(request.action, request.payload, request.promise);
  if (auto promise = std::exchange(startPromise_, std::nullopt)) promise->complete(Done{});
}

void NativeWorker::replayOpenRequests() {
  // A fresh worker holds no stores; without this every store action would
  // fail for the rest of the run, since start-up and the history manager
  // send their open requests only once.
  for (auto* remembered : {&lastInitStores_, &lastInitHistoryStore_}) {
    if (!*remembered) continue;
    const NativeWorkerAction action =
        remembered == &lastInitStores_ ? NativeWorkerAction::initStores : NativeWorkerAction::initHistoryStore;
    toolkit::Promise<QVariant> promise;
    // No caller waits for this reply, so a failure is logged here; requests that need the store
    // then report their own errors.
    promise.future().then(nullptr, {}, [action](const FutureError& error) {
      log(VykLogLevel::error, QStringLiteral("Reopening stores failed (") + actionName(action) +
                                  QStringLiteral("): ") + QString::fromStdString(error.message));
    });
    // send stores the payload back into the very member it is read from, a self-assignment that
    // changes nothing.
    send(action, **remembered, promise);
  }
}

void NativeWorker::rememberOpenRequest(NativeWorkerAction action, const NativeWorkerPayload& payload) {
  if (action == NativeWorkerAction::initStores) lastInitStores_ = payload;
  if (action == NativeWorkerAction::initHistoryStore) lastInitHistoryStore_ = payload;
}

toolkit::Future<QVariant> NativeWorker::execute(NativeWorkerAction action, NativeWorkerPayload payload) {
  toolkit::Promise<QVariant> promise;
  if (_isRunning) {
    send(action, payload, promise);
    return promise.future();
  }
  // Held until the worker runs, so requests leave in the order they were
  // made even when the start completes between two calls.
  waitingForStart_.push_back(Queued{action, std::move(payload), promise});
  // Comes after the push: if the thread cannot be created, the queue is failed before initialize
  // returns, and this request must be in it.
  initialize();
  return promise.future();
}

uint64_t NativeWorker::send(NativeWorkerAction action, const NativeWorkerPayload& payload,
                            toolkit::Promise<QVariant> promise) {
  rememberOpenRequest(action, payload);
  const uint64_t id = nextId_++;
  if (!_sendPort || !_isRunning) {
    promise.fail("NativeWorker stopped: NativeWorker is not running");
    return id;
  }
  auto entry = std::make_unique<Pending>(Pending{action, payload, promise, {}});
  // The limit counts from here, not from execute: a request that waited 8000 ms for the handshake
  // can run until 38000 ms after its call. The callback looks the entry up by id, since a reply
  // may have removed it.
  entry->timer = clock_->start(requestLimit_, [this, id] {
    auto found = _pending.find(id);
    if (found == _pending.end()) return;
    auto timedOut = std::move(found->second);
    _pending.erase(found);
    timedOut->promise.fail(FutureError{FutureError::Kind::TimedOut,
                                       (QStringLiteral("NativeWorker timeout for ") + qualifiedName(timedOut->action))
                                           .toStdString()});
  });
  _pending.emplace(id, std::move(entry));
  _sendPort->post(NativeWorkerRequest{action, payload, id});
  return id;
}

void NativeWorker::_handleResponse(uint64_t generation, NativeWorkerResponse response) {
  if (generation != generation_) return;
  auto found = _pending.find(response.id);
  if (found == _pending.end()) return;  // it timed out: the late reply is dropped
  auto entry = std::move(found->second);
  _pending.erase(found);
  entry->timer.cancel();
  // Returns before _storesReady is touched, so a refused initStores leaves the flag as it was.
  if (response.error) {
    entry->promise.fail(response.error->toStdString());
    return;
  }
  if (entry->action == NativeWorkerAction::initStores) {
    // The history path is not asked for. The flag is set before the promise completes, so whoever
    // waits for initStores already sees it.
    _storesReady = namesPath(entry->payload, "epgDbPath") && namesPath(entry->payload, "contentDbPath") &&
                   namesPath(entry->payload, "settingsDbPath");
  }
  entry->promise.complete(std::move(response.result));
}

void NativeWorker::_handleWorkerEnd(uint64_t generation, std::optional<QString> fatalError) {
  if (generation != generation_) return;
  // An end before the handshake is a failed start, so the queued requests fail as well; after it,
  // the sent ones do.
  if (handshakeWaiting_) {
    const QString message = QStringLiteral("NativeWorker failed to start");
    log(VykLogLevel::error, QStringLiteral("Failed to initialize: ") + message +
                                (fatalError ? QStringLiteral(" (") + *fatalError + QStringLiteral(")") : QString()));
    _failStart(FutureError{FutureError::Kind::Failed, message.toStdString()});
    return;
  }
  _handleWorkerFailure(fatalError.value_or(QStringLiteral("NativeWorker exited")));
}

void NativeWorker::_handleWorkerFailure(const QString& error, const std::optional<QString>& stack) {
  if (_isRunning) {
    log(VykLogLevel::error, QStringLiteral("Worker failure: ") + error);
    if (stack) logW(*stack);
  }
  // The state is reset before any promise fails, so a request made in answer to a failure is
  // queued for a fresh worker.
  _isRunning = false;
  _storesReady = false;
  _disposePorts();
  _initFuture.reset();
  auto pending = std::move(_pending);
  // A moved-from map is only promised to be valid, not empty, so it is cleared explicitly.
  _pending.clear();
  for (auto& [id, entry] : pending) {
    entry->timer.cancel();
    entry->promise.fail((QStringLiteral("NativeWorker stopped: ") + error).toStdString());
  }
}

void NativeWorker::_disposePorts() {
  // Events and replies of the worker that owned these ports are dropped from
  // now on; closing its queue lets its thread end after its current request.
  ++generation_;
  if (_sendPort) _sendPort->close();
  if (startingLink_) startingLink_->close();
  _sendPort.reset();
  startingLink_.reset();
}

}  // namespace app
