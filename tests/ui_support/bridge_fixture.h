/*
 * Connects a NativeAppCommunication client to a recording host, so a test can push host messages
 * in and read back what the client sent, requested or logged. SetUp fills `ports` with lambdas
 * that capture the fixture and read its answer fields when they are called, so a test sets an
 * answer before the message that needs it. client() passes those ports to the bridge. No event
 * loop runs here, so send() and advance() drain the queue themselves through settle().
 */
#pragma once
// The window's channel client on a scriptable host end, on a test window
// (offscreen platform, fake clock), with the window's globals reset to an
// empty playback. The proxy ports record their calls and answer what the
// test sets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>

#include "services/buffering_indicator_model.h"
#include "services/native_app_communication.h"
#include "state/globals.h"
#include "support/ui_test_window.h"
#include "ui_support/shell_fakes.h"
#include "utils/logger.h"

namespace app::testing {

class BridgeFixture : public ::testing::Test {
 public:
  void SetUp() override {
    log_observer = addLogObserver([this](zenthra::VykLogLevel, const QString&, const QString& message, const QString&) {
      // `lines` has no lock, so messages logged on other threads are dropped rather than appended.
      if (QThread::currentThread() == qApp->thread()) lines << message;
    });
    ports = RecordingHost::quietPorts();
    ports.prepareLiveStream = [this](int64_t id, const QString& provider, const QString& url) {
      liveRequests.push_back({id, provider, url});
      return toolkit::Future<std::optional<QString>>::ready(liveAnswer);
    };
    ports.prepareForPlayback = [this](const std::optional<MediaHeaders>& headers, MediaType type, const QString& url,
                                      int64_t seek) {
      vodRequests.push_back({headers, type, url, seek});
      return toolkit::Future<std::optional<LocalProxyMediaDescriptor>>::ready(vodAnswer);
    };
    ports.releaseMedia = [this](const QString& id) { released << id; };
    ports.acquireScreenLock = [this] {
      ++screenLocks;
      return screenLockAnswer;
    };
    ports.releaseScreenLock = [this] {
      ++screenReleases;
      return toolkit::Future<bool>::ready(true);
    };
  }
  void TearDown() override {
    // Detaching comes first, then whatever it queued is drained. The observer goes last so that
    // those messages are still captured, and it has to go because it holds `this`.
    host.detach();
    settle();
    removeLogObserver(log_observer);
  }

  NativeAppCommunication& client() { return host.bridge(context(), ports); }
  toolkit::WindowContext& context() { return window->context(); }
  Globals& g() { return globals(context()); }
  BufferingIndicatorModel& indicator() { return context().service<BufferingIndicatorModel>(); }

  // processEvents() outside a running event loop leaves deleteLater() objects alive, so deferred
  // deletes are sent explicitly. Several rounds let work that queues more work finish, up to eight
  // links deep.
  void settle() {
    for (int i = 0; i < 8; ++i) {
      QCoreApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  void advance(int ms) {
    // In small steps, so replies and queued steps run between the timers.
    for (int left = ms; left > 0; left -= 50) {
      // The last step is cut to the remainder: 120 ms runs as 50, 50 and 20.
      window->clock().advance(toolkit::Millis(std::min(50, left)));
      settle();
    }
    settle();
  }
  void send(const std::string& method, const toolkit::codec::EncodableValue& arguments = {}) {
    host.send(method, arguments);
    settle();
  }
  std::vector<std::string> sentUrls() const {
    std::vector<std::string> urls;
    for (const auto& call : host.callsOf("setMedia")) {
      const auto* map = call.arguments.get_if<toolkit::codec::EncodableMap>();
      const auto* url = map ? map->find("URL") : nullptr;
      // A call without a string URL still yields an entry, "?", so positions match the order of
      // the setMedia calls.
      urls.push_back(url && url->get_if<std::string>() ? *url->get_if<std::string>() : "?");
    }
    return urls;
  }
  int count(const std::string& method) const { return static_cast<int>(host.callsOf(method).size()); }
  bool said(const QString& text) const {
    for (const auto& line : lines)
      if (line.contains(text)) return true;
    return false;
  }

  struct LiveRequest {
    int64_t id;
    QString provider;
    QString url;
  };
  struct VodRequest {
    std::optional<MediaHeaders> headers;
    MediaType type;
    QString url;
    int64_t seek;
  };

  // Declared before `host` and `ports`, so it is destroyed after them.
  std::unique_ptr<toolkit::testing::UiTestWindow> window = std::make_unique<toolkit::testing::UiTestWindow>();
  RecordingHost host;
  NativeAppCommunication::Ports ports;
  std::vector<LiveRequest> liveRequests;
  std::vector<VodRequest> vodRequests;
  std::optional<QString> liveAnswer;
  std::optional<LocalProxyMediaDescriptor> vodAnswer;
  QStringList released;
  int screenLocks = 0;
  int screenReleases = 0;
  toolkit::Future<bool> screenLockAnswer = toolkit::Future<bool>::ready(true);
  QStringList lines;
  std::uint64_t log_observer = 0;
};

}  // namespace app::testing
