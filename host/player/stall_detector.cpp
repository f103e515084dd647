/*
 * Judges playback from counter differences between ticks. EvaluateStallTick looks for one stream
 * moving while the other stands and escalates from nudge to restart to giving up;
 * EvaluateStarvationTick looks for both standing. They share a StallState but use separate fields
 * of it, so neither disturbs the other's counts. Times passed in should come from one monotonic
 * clock, as StallClockMs gives.
 */
#include "stall_detector.h"

#include <algorithm>
#include <chrono>

#include "host_log.h"

namespace orvel::player {

StallVerdict EvaluateStallTick(StallState& state, const StallSample& sample, uint64_t nowMs,
                               const std::string& label, const StallTuning& tuning) {
  const char* name = label.c_str();
  // The counters are still stored, so when a video track appears the comparison starts from
  // current values.
  if (!sample.hasVideo) {
    if (state.stalledTicks > 0) HOST_DEBUG("[StallDetector] %s wedge reset (no video track)", name);
    state.stalledTicks = 0;
    state.lastDisplayed = sample.displayed;
    state.lastAudio = sample.audio;
    return StallVerdict::kNone;
  }
  bool videoWedged = sample.audio > state.lastAudio && sample.displayed == state.lastDisplayed;
  // Sound that never played a buffer (no sound device, an output that
  // failed to open) is not sound that stopped: until the counter has moved,
  // only the pictures are watched.
  bool soundStarted = sample.audio > 0;
  bool audioWedged = sample.hasAudioTrack && soundStarted && sample.displayed > state.lastDisplayed &&
                     sample.audio == state.lastAudio;
  const char* reason = videoWedged ? "video_wedged" : "audio_wedged";
  if (!videoWedged && !audioWedged) {
    if (state.stalledTicks > 0)
      HOST_DEBUG("[StallDetector] %s wedge reset (displayed=%d, audio=%d)", name, sample.displayed,
                 sample.audio);
    state.stalledTicks = 0;
  } else {
    // Both kinds of wedge share this count, so a change from one to the other does not restart it.
    ++state.stalledTicks;
    HOST_DEBUG("[StallDetector] %s wedge tick (%s): displayed=%d audio=%d stalledTicks=%d", name,
               reason, sample.displayed, sample.audio, state.stalledTicks);
  }
  state.lastDisplayed = sample.displayed;
  state.lastAudio = sample.audio;
  if (state.stalledTicks < tuning.wedgedTicksBeforeActing) return StallVerdict::kNone;

  HOST_INFO("[StallDetector] %s wedge detected (%s) after %d ticks", name, reason,
            state.stalledTicks);
  // Every verdict needs a fresh run of wedged ticks, which gives the last action time to work.
  state.stalledTicks = 0;
  // With a nudge at 10000, a wedge at 18000 is 8000 ms later and restarts; one at 22000 is past
  // the window and nudges again. A restart leaves lastNudgeTick as it was.
  if (state.lastNudgeTick != 0 && nowMs - state.lastNudgeTick < tuning.nudgeWindowMs) {
    // A restart exactly one window old is dropped: 100000 - 40000 = 60000 frees a place.
    std::erase_if(state.restartTimes,
                  [&](uint64_t at) { return nowMs - at >= tuning.restartWindowMs; });
    if (state.restartTimes.size() < tuning.restartsAllowed) {
      state.restartTimes.push_back(nowMs);
      HOST_INFO("[StallDetector] %s wedge persisted after cheap nudge \u2013 restarting media", name);
      return StallVerdict::kRestart;
    }
    HOST_WARNING("[StallDetector] %s restart budget exceeded \u2013 disabling stall watchdog", name);
    // Giving up is not recorded in the state, so it is for the caller to stop ticking.
    return StallVerdict::kGiveUp;
  }
  state.lastNudgeTick = nowMs;
  HOST_INFO("[StallDetector] %s wedge detected \u2013 performing cheap pause/resume nudge", name);
  return StallVerdict::kNudge;
}

bool EvaluateStarvationTick(StallState& state, const StallSample& sample, const std::string& label,
                            int ticksBeforeReporting) {
  // The tick that brings new values counts as movement; with the default of five, the report comes
  // on the fifth repeat after it.
  const bool moved = sample.displayed != state.starvedDisplayed || sample.audio != state.starvedAudio;
  state.starvedDisplayed = sample.displayed;
  state.starvedAudio = sample.audio;
  if (!sample.hasVideo || sample.displayed == 0 || moved) {
    if (state.starvationReported) HOST_INFO("[StallDetector] %s pictures move again", label.c_str());
    state.starvedTicks = 0;
    state.starvationReported = false;
    return false;
  }
  // Once reported, the short circuit also stops the count.
  if (state.starvationReported || ++state.starvedTicks < ticksBeforeReporting) return false;
  state.starvationReported = true;
  HOST_INFO("[StallDetector] %s input ran dry: no picture and no sound for %d ticks", label.c_str(),
            state.starvedTicks);
  return true;
}

uint64_t StallClockMs() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  // The added 1 keeps 0 free to mean "no nudge yet" in lastNudgeTick.
  return static_cast<uint64_t>(ms) + 1;
}

}  // namespace orvel::player
