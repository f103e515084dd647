/*
 * Answers method calls on a channel with JPEG thumbnails, keeping the slow work on one worker
 * thread. HandleMethodCall() checks the arguments and queues a job, WorkerLoop() runs the jobs one
 * by one in order of arrival, and the reply is posted back through replies_. Opening, grabbing and
 * closing all happen on the worker, so initialized_ is used there without a lock; mutex_ guards
 * jobs_ and stopping_. A getFrame call gets a picture only once an initialize job has succeeded
 * and no dispose job has followed it.
 */
#include "thumbnail/vod_thumbnail_worker_plugin.h"

#include <QBuffer>
#include <QUrl>
#include <cmath>

#include "channel/channel_arguments.h"
#include "frame/credential_mask.h"
#include "host_log.h"


namespace orvel::vod_thumbnail {
namespace {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;
using toolkit::messaging::MethodResult;

// A failed grab is still a successful reply at channel level, with success set to false; channel
// errors are kept for malformed arguments.
EncodableMap failure(const char* error) { return EncodableMap{{"success", false}, {"error", error}}; }

bool is_number(const EncodableValue* value) {
  return value && (std::holds_alternative<int32_t>(*value) || std::holds_alternative<int64_t>(*value) ||
                   std::holds_alternative<double>(*value));
}

const EncodableValue* find(const EncodableMap& map, const char* key) { return map.find(key); }

}  // namespace

// The host must match exactly, so a longer name that merely begins with an accepted one is
// refused. A port must be written out, because QUrl::port() gives -1 without one. QUrl::host()
// returns an IPv6 address without its square brackets, hence the bare form compared here.
bool IsLocalServerUrl(const std::string& text) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != "http" || !url.userInfo().isEmpty() || url.port() <= 0) return false;
  QString host = url.host();
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

VodThumbnailWorkerPlugin::VodThumbnailWorkerPlugin(toolkit::messaging::BinaryMessenger& messenger,
                                                   std::unique_ptr<FrameGrabber> grabber)
    : grabber_(std::move(grabber)) {
  HOST_INFO("VodThumbnailWorkerPlugin: Constructor called");
  channel_ = std::make_unique<toolkit::messaging::MethodChannel>(messenger, kThumbnailChannelName);
  channel_->set_method_call_handler(
      [this](const toolkit::codec::MethodCall& call, MethodResult result) { HandleMethodCall(call, result); });
  // Started in the constructor's body, when the members are all built, because the loop uses the
  // mutex and the queue at once.
  worker_ = std::thread([this] { WorkerLoop(); });
}

VodThumbnailWorkerPlugin::~VodThumbnailWorkerPlugin() {
  HOST_INFO("VodThumbnailWorkerPlugin: Destructor called");
  // The handler goes first so that no new job can be queued while the rest is taken down.
  channel_->set_method_call_handler({});
  std::deque<std::function<void()>> unanswered;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock, the waiting jobs can no longer be started by the worker.
    unanswered.swap(jobs_);
  }
  // Ends a grab in progress, so that the join below does not have to sit out its time-out.
  if (grabber_) grabber_->Cancel();
  wake_.notify_all();
  worker_.join();
  // The queued calls' results go away here, on the GUI thread.
  unanswered.clear();
}

void VodThumbnailWorkerPlugin::WorkerLoop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before the queue is read, so stopping wins over jobs still waiting.
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Run without the lock, so that new calls can be queued while a grab blocks.
    job();
  }
  // The grabber is closed on the thread that opened it, even when no dispose call came.
  Dispose();
}

// Whatever the job returns becomes the success reply, so a job reports its own failures inside
// that value. The reply is posted to replies_ instead of being sent from the worker.
void VodThumbnailWorkerPlugin::RunOnWorker(std::function<EncodableValue()> job, MethodResult result) {
  auto shared = std::make_shared<MethodResult>(std::move(result));
  std::lock_guard lock(mutex_);
  jobs_.push_back([this, job = std::move(job), shared]() mutable {
    EncodableValue value = job();
    // The last copy of the result must end on the GUI thread, which answers it.
    QMetaObject::invokeMethod(
        &replies_, [shared, value = std::move(value)] { shared->success(value); }, Qt::QueuedConnection);
    shared.reset();
  });
  wake_.notify_one();
}

void VodThumbnailWorkerPlugin::HandleMethodCall(const toolkit::codec::MethodCall& call, const MethodResult& result) {
  if (call.method == "initialize") {
    HOST_INFO("VodThumbnailWorkerPlugin: initialize called");
    return RunOnWorker([this] { return EncodableValue(Initialize()); }, result);
  }
  // Queued like the others, so getFrame calls that arrived earlier are still served first.
  if (call.method == "dispose") {
    HOST_INFO("VodThumbnailWorkerPlugin: dispose called");
    return RunOnWorker([this] { Dispose(); return EncodableValue(); }, result);
  }
  if (call.method != "getFrame") {
    HOST_WARNING("VodThumbnailWorkerPlugin: Method not implemented: %s", call.method.c_str());
    return result.not_implemented();
  }
  HOST_INFO("VodThumbnailWorkerPlugin: getFrame called");
  const auto* map = std::get_if<EncodableMap>(&call.arguments);
  if (!map) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Invalid arguments for getFrame");
    return result.error("INVALID_ARGS", "Invalid arguments");
  }
  // All five keys are known to exist after this loop, which is what lets the kind checks below
  // dereference find() directly.
  for (const char* key : {"mediaId", "proxyUrl", "timeSeconds", "width", "height"}) {
    if (!find(*map, key)) {
      HOST_ERROR("VodThumbnailWorkerPlugin: Missing required arguments for getFrame");
      return result.error("INVALID_ARGS", "Missing required arguments");
    }
  }
  // Any number kind is taken for the time and the size; texts must be texts.
  bool kindsOk = std::holds_alternative<std::string>(*find(*map, "mediaId")) &&
                 std::holds_alternative<std::string>(*find(*map, "proxyUrl")) &&
                 is_number(find(*map, "timeSeconds")) && is_number(find(*map, "width")) &&
                 is_number(find(*map, "height"));
  if (!kindsOk) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Invalid arguments for getFrame");
    return result.error("INVALID_ARGS", "Invalid arguments");
  }
  channel::ChannelArguments args(call.arguments);
  // The mediaId is required but only logged; GetFrame() does not read it.
  FrameRequest request{args.text("mediaId"), args.text("proxyUrl"), args.real("timeSeconds", 0),
                       args.integer("width", 0), args.integer("height", 0)};
  HOST_INFO(
      "VodThumbnailWorkerPlugin: getFrame - mediaId=%s, proxyUrl=%s, time=%.2f, size=%dx%d",
      request.mediaId.c_str(), catalog::log::mask_credentials(request.proxyUrl).c_str(), request.timeSeconds,
      request.width, request.height);
  // The request is captured by value because the job runs after this call has returned.
  RunOnWorker([this, request] { return EncodableValue(GetFrame(request)); }, result);
}

// Repeated calls succeed without opening again. After a failure initialized_ stays false, so a
// later initialize tries afresh.
bool VodThumbnailWorkerPlugin::Initialize() {
  if (initialized_) {
    HOST_INFO("VodThumbnailWorkerPlugin: Already initialized");
    return true;
  }
  HOST_INFO("VodThumbnailWorkerPlugin: Initializing libvlc instance");
  if (!grabber_ || !grabber_->Open()) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Failed to create libvlc instance");
    return false;
  }
  HOST_INFO("VodThumbnailWorkerPlugin: Thumbnail player created successfully");
  initialized_ = true;
  return true;
}

EncodableMap VodThumbnailWorkerPlugin::GetFrame(const FrameRequest& request) {
  if (!initialized_) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Worker not initialized");
    return failure("Worker not initialized");
  }
  if (!IsLocalServerUrl(request.proxyUrl)) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Refusing a media address that is not the local server");
    return failure("Failed to create media");
  }
  // The finite test is needed for NaN, which would pass the comparison with 0.
  if (!std::isfinite(request.timeSeconds) || request.timeSeconds < 0 || request.width <= 0 || request.height <= 0)
    return failure("Failed to create media");
  GrabRequest grab;
  grab.url = request.proxyUrl;
  // Fractions of a millisecond are cut off: 12.3456 seconds becomes 12345. The time-out is left at
  // GrabRequest's default.
  grab.timeMs = static_cast<int64_t>(request.timeSeconds * 1000);
  grab.width = request.width;
  grab.height = request.height;
  GrabResult grabbed = grabber_->Grab(grab);
  if (grabbed.status == GrabResult::Status::noMedia) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Failed to create media");
    return failure("Failed to create media");
  }
  // Covers a time-out, a cancel and a stream that ended or failed before showing a picture.
  if (grabbed.status != GrabResult::Status::ok) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Snapshot failed");
    return failure("Snapshot failed");
  }
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // Encoded straight into memory at quality 90; no temporary file is involved.
  if (!grabbed.image.save(&buffer, "JPG", 90)) {
    HOST_ERROR("VodThumbnailWorkerPlugin: Failed to read snapshot");
    return failure("Failed to read snapshot");
  }
  HOST_INFO("VodThumbnailWorkerPlugin: Snapshot captured successfully, %lld bytes", static_cast<long long>(jpeg.size()));
  return EncodableMap{{"success", true}, {"bytes", std::vector<uint8_t>(jpeg.begin(), jpeg.end())}};
}

// Runs for a dispose call and again when the worker ends; the flag turns the second run into a
// no-op. It also guarantees a grabber, since Initialize() sets it only after testing the pointer.
// A later initialize can open the grabber again.
void VodThumbnailWorkerPlugin::Dispose() {
  if (!initialized_) return;
  HOST_INFO("VodThumbnailWorkerPlugin: Disposing resources");
  grabber_->Close();
  initialized_ = false;
  HOST_INFO("VodThumbnailWorkerPlugin: Disposed successfully");
}

}  // namespace orvel::vod_thumbnail
