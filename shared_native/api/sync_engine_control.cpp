/*
 * Adapts the sync engine to the SyncControl interface, so that the API can start, watch and cancel
 * work without knowing the engine's type. Calls go straight through to a borrowed engine; progress
 * comes back as records that forward_to() turns into JSON text before the caller's callback sees
 * them.
 */
#include "api/sync_engine_control.h"

#include "frame/json_writer.h"
#include "frame/push_channel.h"
#include "sync/sync_engine.h"

namespace catalog::api {

// The check of the range and the table belong together: 7 is the last valid stage, and 8 or -1
// gives an empty text. A new stage needs both changed.
std::string_view sync_stage_text(int32_t stage) {
  // In the order of sync::SyncStage's values.
  namespace names = push_channel::sync_stage;
  static constexpr std::string_view kTexts[] = {names::kIdle,  names::kCategories, names::kChannels, names::kVod,
                                                names::kSeries, names::kEpg,        names::kComplete, names::kFailed};
  return stage >= 0 && stage < 8 ? kTexts[stage] : std::string_view();
}

std::string sync_progress_event(const sync::SyncProgress& progress) {
  json::JsonWriter writer;
  writer.begin_object();
  writer.field_string("type", push_channel::event::kSyncProgress);
  writer.key("data");
  writer.begin_object();
  writer.field_string("provider", progress.provider_name);
  writer.field_string("stage", sync_stage_text(static_cast<int32_t>(progress.stage)));
  writer.field_int("total", progress.total);
  writer.field_int("current", progress.current);
  writer.field_double("progress", progress.fraction);
  writer.field_string("message", progress.message);
  writer.end_object();
  writer.end_object();
  return writer.str();
}

namespace {

sync::ProgressCallback forward_to(SyncControl::Progress progress) {
  // No listener stays an empty callback; wrapping it would make the engine see a listener and the
  // wrapper call an empty function.
  if (!progress) return {};
  return [progress = std::move(progress)](const sync::SyncProgress& record) { progress(sync_progress_event(record)); };
}

class EngineControl final : public SyncControl {
 public:
  explicit EngineControl(sync::SyncEngine* engine) : engine_(engine) {}
  bool running() const override { return engine_->running.load(); }
  void sync(int64_t provider_id, bool force, Progress progress) override {
    // The id -1 stands for all providers.
    if (provider_id == -1) {
      engine_->refresh_all(forward_to(std::move(progress)), force);
    } else {
      engine_->sync_provider(provider_id, forward_to(std::move(progress)), force);
    }
  }
  uint64_t start_maintenance(Progress progress) override {
    return engine_->start_maintenance(forward_to(std::move(progress)));
  }
  void stop_maintenance(uint64_t ticket) override { engine_->stop_maintenance_of(ticket); }
  // Only sets the flag and returns; it does not wait for running work to end.
  void cancel() override { engine_->cancel_requested = true; }

 private:
  sync::SyncEngine* engine_;
};

}  // namespace

// The cast is unchecked, so the pointer must come from a sync::SyncEngine*. The result owns only
// the adapter: the engine must outlive it.
std::shared_ptr<SyncControl> borrow_sync_engine(void* engine) {
  return std::make_shared<EngineControl>(static_cast<sync::SyncEngine*>(engine));
}


}  // namespace catalog::api
