#pragma once
// The thumbnail channel "org.orvel.thumbnail/worker" of one window: grabs one
// picture of a video that the core's local server streams and answers it as
// JPEG bytes.
//
// Methods: "initialize" (true when the grabber is ready), "getFrame" with
// {mediaId, proxyUrl, timeSeconds, width, height} answering {success: true,
// bytes} or {success: false, error}, and "dispose". Only http URLs on a
// loopback address are grabbed. The grabs run one at a time on a worker
// thread of the plugin; answers come back on the GUI thread, so a slow or
// stalled stream never holds the window.
//
// Ownership: the plugin owns its channel, its grabber and the worker. The
// messenger must outlive it (destroy the plugin before the engine). The
// destructor cancels a running grab, waits for the worker and answers the
// calls still queued "not implemented". GUI thread only.

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "messenger/method_channel.h"
#include "thumbnail/frame_grabber.h"

namespace orvel::vod_thumbnail {

inline constexpr const char* kThumbnailChannelName = "org.orvel.thumbnail/worker";

// True for "http://127.0.0.1:<port>/...", "http://[::1]:<port>/..." and
// "http://localhost:<port>/..." without user information.
bool IsLocalServerUrl(const std::string& url);

class VodThumbnailWorkerPlugin {
 public:
  VodThumbnailWorkerPlugin(toolkit::messaging::BinaryMessenger& messenger, std::unique_ptr<FrameGrabber> grabber);
  virtual ~VodThumbnailWorkerPlugin();
  VodThumbnailWorkerPlugin(const VodThumbnailWorkerPlugin&) = delete;
  VodThumbnailWorkerPlugin& operator=(const VodThumbnailWorkerPlugin&) = delete;

  void HandleMethodCall(const toolkit::codec::MethodCall& call, const toolkit::messaging::MethodResult& result);

 private:
  struct FrameRequest {
    std::string mediaId, proxyUrl;
    double timeSeconds = 0;
    int width = 0, height = 0;
  };
  // Worker thread only.
  bool Initialize();
  toolkit::codec::EncodableMap GetFrame(const FrameRequest& request);
  void Dispose();

  // Runs `job` on the worker and answers `result` with its value on the GUI thread.
  void RunOnWorker(std::function<toolkit::codec::EncodableValue()> job, toolkit::messaging::MethodResult result);
  void WorkerLoop();

  std::unique_ptr<toolkit::messaging::MethodChannel> channel_;
  std::unique_ptr<FrameGrabber> grabber_;
  QObject replies_;  // answers are dropped once it is gone
  bool initialized_ = false;  // worker thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace orvel::vod_thumbnail
