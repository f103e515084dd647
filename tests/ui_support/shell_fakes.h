#pragma once
// Stand-ins for the services around the home shell in its tests, and a
// scriptable host end of the window's main channel: it records every call
// the UI makes, answers like the host (position and duration queries with
// set values, a scripted answer per method, every other call with true) and
// sends the host's events to the UI. The UI end is the window's real
// channel client, made per window by `bridge(context)`.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/player_event_hooks_fill.h"
#include "codec/standard_codec.h"
#include "messenger/in_process_messenger.h"
#include "messenger/method_channel.h"
#include "ports/shell_ports.h"
#include "services/native_app_communication.h"
#include "window_context/window_context.h"

namespace app::testing {

struct RecordedHostCall {
  std::string method;
  toolkit::codec::EncodableValue arguments;
};

// What the host answers to one method.
struct HostAnswer {
  enum class Kind { value, error, notImplemented, never } kind = Kind::value;
  toolkit::codec::EncodableValue value = true;
};

class RecordingHost {
 public:
  RecordingHost() : channel_(link_.host_end(), player_channel::kName) {
    channel_.set_method_call_handler([this](const toolkit::codec::MethodCall& call,
                                            toolkit::messaging::MethodResult result) {
      calls.push_back({call.method, call.arguments});
      if (onCall) onCall(call);
      auto scripted = answers.find(call.method);
      if (scripted != answers.end()) {
        switch (scripted->second.kind) {
          case HostAnswer::Kind::value: return result.success(scripted->second.value);
          case HostAnswer::Kind::error: return result.error("HOST_ERROR", "scripted failure");
          case HostAnswer::Kind::notImplemented: return result.not_implemented();
          case HostAnswer::Kind::never: held.push_back(result); return;
        }
      }
      if (call.method == "getPosition") return result.success(int64_t{position});
      if (call.method == "getDuration") return result.success(int64_t{duration});
      if (call.method == "isPlaying") return result.success(playing);
      result.success(true);
    });
  }
  ~RecordingHost() { detach(); }

  // The window's channel client on this host end, made for `context` (again
  // after the window changed) and registered as the window's model; the
  // window's hooks are filled as its entry fills them.
  NativeAppCommunication& bridge(toolkit::WindowContext& context, NativeAppCommunication::Ports ports) {
    if (!client_ || context_ != &context) {
      detach();
      client_ = std::make_unique<NativeAppCommunication>(context, link_.app_end(), std::move(ports));
      client_->setEventHooks(windowPlayerEventHooks(context));
      fillScreenHooks(context);
      setNaCommModel(context, client_.get());
      context_ = &context;
    }
    return *client_;
  }
  NativeAppCommunication& bridge(toolkit::WindowContext& context) { return bridge(context, quietPorts()); }
  // Ports that make no proxy and hold no screen lock.
  static NativeAppCommunication::Ports quietPorts() {
    NativeAppCommunication::Ports ports;
    ports.acquireScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    ports.releaseScreenLock = [] { return toolkit::Future<bool>::ready(true); };
    return ports;
  }
  // Ends the client before its window goes.
  void detach() {
    client_.reset();
    context_ = nullptr;
  }
  NativeAppCommunication* client() { return client_.get(); }

  // The host calls the UI, as the host's handler does (no reply asked).
  void send(const std::string& method, const toolkit::codec::EncodableValue& arguments = {}) {
    channel_.invoke_method(method, arguments);
  }
  // Answers every call held by a `never` answer.
  void releaseHeld(const toolkit::codec::EncodableValue& value = true) {
    auto pending = std::move(held);
    held.clear();
    for (auto& result : pending) result.success(value);
  }

  toolkit::messaging::BinaryMessenger& appEnd() { return link_.app_end(); }
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.method);
    return names;
  }
  std::vector<RecordedHostCall> callsOf(const std::string& method) const {
    std::vector<RecordedHostCall> out;
    for (const auto& call : calls)
      if (call.method == method) out.push_back(call);
    return out;
  }
  // The address the host was last told to play; empty before any.
  QString lastMediaUrl() const {
    const auto sent = callsOf("setMedia");
    const auto* map = sent.empty() ? nullptr : sent.back().arguments.get_if<toolkit::codec::EncodableMap>();
    const auto* url = map ? map->find("URL") : nullptr;
    return url && url->get_if<std::string>() ? QString::fromStdString(*url->get_if<std::string>()) : QString();
  }

  std::vector<RecordedHostCall> calls;
  std::map<std::string, HostAnswer> answers;
  std::function<void(const toolkit::codec::MethodCall&)> onCall;
  std::vector<toolkit::messaging::MethodResult> held;
  int64_t position = 0;
  int64_t duration = 0;
  bool playing = false;

 private:
  toolkit::messaging::MessengerLink link_;
  toolkit::messaging::MethodChannel channel_;
  std::unique_ptr<NativeAppCommunication> client_;
  toolkit::WindowContext* context_ = nullptr;
};

class FakePlayback : public ShellPlayback {
 public:
  QString url() const override { return url_; }
  bool isLiveStream() const override { return live; }
  QString listType() const override { return list_type; }
  void setWasPlaying(bool value) override { was_playing = value; }
  void setPositionMs(int64_t value) override { position_ms = value; }
  void captureFromGlobals() override { ++captures; }
  toolkit::Future<toolkit::Done> saveToPrefs() override {
    saved.push_back({was_playing, position_ms});
    return toolkit::Future<toolkit::Done>::ready({});
  }
  void play(const QString& address, bool isLive) {
    url_ = address;
    live = isLive;
  }

  struct Saved {
    bool wasPlaying;
    int64_t positionMs;
  };
  QString url_;
  bool live = false;
  QString list_type;
  bool was_playing = false;
  int64_t position_ms = 0;
  int captures = 0;
  std::vector<Saved> saved;
};

class FakeCatalog : public ShellCatalog {
 public:
  QStringList providerNames() const override { return providers; }
  std::vector<std::vector<ShellChannel>> channelsOf(const QString& provider) const override {
    auto found = channels.find(provider);
    return found == channels.end() ? std::vector<std::vector<ShellChannel>>{} : found->second;
  }
  QList<int64_t> favoriteChannelIds() const override { return favorites; }
  bool vodSeriesReady() const override { return vod_series_ready; }
  bool hasCatalogClient() const override { return true; }
  std::optional<CategorySummary> findCategory(GridKind kind, const QString& provider,
                                              const QString& providerCategoryId) const override {
    for (const auto& [k, summary] : categories) {
      if (k == kind && summary.providerName == provider && summary.providerCategoryId == providerCategoryId) {
        return summary;
      }
    }
    return std::nullopt;
  }
  toolkit::Future<QList<GridItem>> fetchPage(GridKind, const CategorySummary& category, int limit) override {
    fetched_limits.push_back(limit);
    QList<GridItem> items;
    for (int i = 0; i < category.itemCount; ++i) {
      items.append({QString("Item %1").arg(i), QString::number(75 + i), {}, category.providerCategoryId, "movie", 500 + i});
    }
    return toolkit::Future<QList<GridItem>>::ready(items);
  }
  toolkit::Future<toolkit::Done> removeAllProviders() override {
    providers.clear();
    ++removals;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  void startBackgroundLoading() override {
    ++background_loads;
    if (on_background_loading) on_background_loading();
  }
  void refreshDrawer() override { ++drawer_refreshes; }

  QStringList providers;
  std::map<QString, std::vector<std::vector<ShellChannel>>> channels;
  QList<int64_t> favorites;
  bool vod_series_ready = true;
  std::vector<std::pair<GridKind, CategorySummary>> categories;
  std::vector<int> fetched_limits;
  int removals = 0;
  int background_loads = 0;
  std::function<void()> on_background_loading;
  int drawer_refreshes = 0;
};

class FakeAppReset : public ShellAppReset {
 public:
  void clearHttpCache() override { steps.push_back("http cache"); }
  toolkit::Future<toolkit::Done> clearGlobals() override {
    steps.push_back("globals");
    return toolkit::Future<toolkit::Done>::ready({});
  }
  std::vector<std::string> steps;
};

}  // namespace app::testing
