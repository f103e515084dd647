/*
 * Lets the shell run in tests without a player, a catalogue or a real host. The fakes answer from
 * public fields that the test fills, and note what they were told in lists and counters that it
 * reads. The futures they return are already complete, so no worker or network is waited for.
 * `RecordingHost` works one level lower: the shell's calls pass through a real `ChannelHostBridge`
 * and an in-process link to a handler that records and answers them.
 */
#pragma once
// Stand-ins for the services around the home shell in its tests, and the
// host end of the window's main channel, which records every call the shell
// makes and answers like the host: position queries with a set value, every
// other call with success.
#include <string>
#include <vector>

#include "codec/standard_codec.h"
#include "home/channel_host_bridge.h"
#include "home/shell_ports.h"
#include "messenger/in_process_messenger.h"
#include "messenger/method_channel.h"

namespace app::testing {

struct RecordedHostCall {
  std::string method;
  toolkit::codec::EncodableValue arguments;
};

class RecordingHost {
 public:
  RecordingHost() : channel_(link_.host_end(), kHostChannelName), bridge_(link_.app_end()) {
    channel_.set_method_call_handler([this](const toolkit::codec::MethodCall& call,
                                            toolkit::messaging::MethodResult result) {
      // Recorded before the answer goes out, so a test that sees the reply also finds the call.
      calls.push_back({call.method, call.arguments});
      if (call.method == "getPosition") {
        // Read at the time of each query, so a test can move the position between two calls.
        result.success(int64_t{position});
      } else {
        result.success(true);
      }
    });
  }
  ShellHost& bridge() { return bridge_; }
  // The UI's end of the window's messenger, for a second bridge.
  toolkit::messaging::BinaryMessenger& appEnd() { return link_.app_end(); }
  // Names in order of arrival with repeats kept, so a test can compare the whole sequence.
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.method);
    return names;
  }

  std::vector<RecordedHostCall> calls;
  int64_t position = 0;

 private:
  // Must stay declared before `channel_` and `bridge_`: both are built on its two ends, and
  // members are destroyed in reverse order, so the link outlives them.
  toolkit::messaging::MessengerLink link_;
  toolkit::messaging::MethodChannel channel_;
  ChannelHostBridge bridge_;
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
    // Copies the values as they are at this save; later setter calls leave the earlier entries
    // unchanged.
    saved.push_back({was_playing, position_ms});
    return toolkit::Future<toolkit::Done>::ready({});
  }
  // Not part of the port: the test uses it to choose what is playing. The position and the
  // was-playing flag stay as they were.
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
    // A provider without an entry has no channels, which is not an error.
    return found == channels.end() ? std::vector<std::vector<ShellChannel>>{} : found->second;
  }
  QList<int64_t> favoriteChannelIds() const override { return favorites; }
  bool vodSeriesReady() const override { return vod_series_ready; }
  bool hasCatalogClient() const override { return true; }
  std::optional<CategorySummary> findCategory(GridKind kind, const QString& provider,
                                              const QString& providerCategoryId) const override {
    for (const auto& [k, summary] : categories) {
      // Kind, provider and category id must all match; the first such entry in `categories` wins.
      if (k == kind && summary.providerName == provider && summary.providerCategoryId == providerCategoryId) {
        return summary;
      }
    }
    return std::nullopt;
  }
  // The limit is only recorded, not applied; the category's `itemCount` decides the length. A
  // count of 3 gives "Item 0" to "Item 2" with the ids "75" to "77".
  toolkit::Future<QList<GridItem>> fetchPage(GridKind, const CategorySummary& category, int limit) override {
    fetched_limits.push_back(limit);
    QList<GridItem> items;
    for (int i = 0; i < category.itemCount; ++i) {
      items.append({QString("Item %1").arg(i), QString::number(75 + i), {}, category.providerCategoryId, "movie"});
    }
    return toolkit::Future<QList<GridItem>>::ready(items);
  }
  // Empties only the provider names; `channels`, `favorites` and `categories` keep what the test
  // put there.
  toolkit::Future<toolkit::Done> removeAllProviders() override {
    providers.clear();
    ++removals;
    return toolkit::Future<toolkit::Done>::ready({});
  }
  void startBackgroundLoading() override { ++background_loads; }
  void refreshDrawer() override { ++drawer_refreshes; }

  QStringList providers;
  std::map<QString, std::vector<std::vector<ShellChannel>>> channels;
  QList<int64_t> favorites;
  bool vod_series_ready = true;
  std::vector<std::pair<GridKind, CategorySummary>> categories;
  std::vector<int> fetched_limits;
  int removals = 0;
  int background_loads = 0;
  int drawer_refreshes = 0;
};

class FakeAppReset : public ShellAppReset {
 public:
  void clearHttpCache() override { steps.push_back("http cache"); }
  toolkit::Future<toolkit::Done> clearGlobals() override {
    steps.push_back("globals");
    return toolkit::Future<toolkit::Done>::ready({});
  }
  // One list for both steps, so a test can check their order as well as that they ran.
  std::vector<std::string> steps;
};

}  // namespace app::testing
