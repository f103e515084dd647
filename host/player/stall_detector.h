#pragma once
// The decision half of the stall detector: from one player's statistics at
// each one-second tick it tells when a wedge (one elementary stream advancing
// while the other stands still) calls for a nudge, a restart or giving up.
// The player gathers the samples and carries out the verdicts. Pure logic,
// any thread, no LibVLC.
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::player {

struct StallState {
  int32_t lastDisplayed = 0;
  int32_t lastAudio = 0;
  int32_t stalledTicks = 0;
  uint64_t lastNudgeTick = 0;         // steady-clock ms of the last nudge; 0 = none
  std::vector<uint64_t> restartTimes;  // restarts within the last 60 s
  // Starvation: both counters standing while the player plays.
  int32_t starvedDisplayed = 0;
  int32_t starvedAudio = 0;
  int32_t starvedTicks = 0;
  bool starvationReported = false;
};

struct StallSample {
  int32_t displayed = 0;  // displayed pictures so far
  int32_t audio = 0;      // played audio buffers so far (stays 0 without a working sound output)
  bool hasVideo = false;
  bool hasAudioTrack = false;
};

enum class StallVerdict { kNone, kNudge, kRestart, kGiveUp };

struct StallTuning {
  int wedgedTicksBeforeActing = 3;
  uint64_t nudgeWindowMs = 10000;
  uint64_t restartWindowMs = 60000;
  size_t restartsAllowed = 3;
};

// One tick for the player named `label` (log lines only). Updates `state`
// and returns what the caller must do now.
StallVerdict EvaluateStallTick(StallState& state, const StallSample& sample, uint64_t nowMs,
                               const std::string& label, const StallTuning& tuning = {});

// A playing player whose pictures and sound both stand still has run dry:
// a live source cut while the connection to it stays open gives no end and no
// error, and LibVLC reports no buffering for it. True on the one tick that
// must report it as buffering (after `ticksBeforeReporting` standing ticks,
// once the player has shown a picture); the next movement clears it.
bool EvaluateStarvationTick(StallState& state, const StallSample& sample, const std::string& label,
                            int ticksBeforeReporting = 5);

// Monotonic milliseconds, never 0.
uint64_t StallClockMs();

}  // namespace orvel::player
