/*
 * Keeps operations in one ordered list of text lines, so a test can compare both the calls and
 * their sequence, while queries answer from public fields and leave no line. A test sets the
 * fields first, drives the code that holds the player, then reads the list. Apart from SetMedia
 * and SetVolume, operations leave the answering fields as they are. Player events come from the
 * test through Emit, which reaches whatever callback was registered last.
 */
#pragma once
// A player double for channel tests: records every operation as a line and
// answers from plain fields that a test sets.
#include <string>
#include <vector>

#include "channel/player_control.h"

namespace orvel::channel::testing {

class FakePlayer : public PlayerControl {
 public:
  std::vector<std::string> calls;
  bool hasMedia = false, playing = false, accepts = true, seekWorks = true, multiView = false, mvResult = true;
  int64_t time = 0, length = 0;
  int volume = 100;
  size_t tiles = 1;
  std::vector<TrackDescription> audio, subtitles;
  EventCallback callback;

  // Runs the callback before returning, on the caller's thread. With no callback set the event is
  // dropped, and either way nothing is recorded.
  void Emit(const std::string& name, const std::string& text = {}) {
    if (callback) callback(name, text);
  }

  bool SetMedia(const MediaRequest& r) override {
    calls.push_back("SetMedia(" + r.url + "," + r.title + "," + std::to_string(r.networkCacheMs) + "," +
                    std::to_string(r.initialSeekPositionMs) + ",live=" + std::to_string(r.isLiveStream) +
                    ",ts=" + std::to_string(r.supportsTimeshift) + ",tsm=" + std::to_string(r.isInTimeshiftMode) +
                    ")");
    // A refused request is still recorded and leaves hasMedia as it was, so earlier media stays
    // reported.
    if (accepts) hasMedia = true;
    return accepts;
  }
  bool HasMedia() const override { return hasMedia; }
  // Play, Pause and StopInternal leave playing and hasMedia alone; a test that needs the new state
  // sets it and emits the event itself.
  void Play() override { calls.push_back("Play"); }
  void Pause() override { calls.push_back("Pause"); }
  void StopInternal() override { calls.push_back("StopInternal"); }
  bool IsPlaying() const override { return playing; }
  int64_t GetTime() const override { return time; }
  int64_t GetLength() const override { return length; }
  bool SeekTo(int64_t ms) override {
    calls.push_back("SeekTo(" + std::to_string(ms) + ")");
    // The time field does not move, even when the seek succeeds.
    return seekWorks;
  }
  void Resize(int x, int y, int w, int h) override {
    calls.push_back("Resize(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                    std::to_string(h) + ")");
  }
  void EnsureZOrder() override { calls.push_back("EnsureZOrder"); }
  std::vector<TrackDescription> AudioTracks() const override { return audio; }
  std::vector<TrackDescription> SubtitleTracks() const override { return subtitles; }
  // The id is not looked up in the track lists: any number is recorded and accepted.
  bool SetSpu(int id) override { return record("SetSpu", id); }
  bool SetAudioTrack(int id) override { return record("SetAudioTrack", id); }
  void SetVolume(int level) override {
    record("SetVolume", level);
    // Stored without clamping, so SetVolume(250) makes GetVolume answer 250.
    volume = level;
  }
  int GetVolume() const override { return volume; }
  // The comma operator drops the true from record and returns mvResult. The multiView flag is not
  // switched here.
  bool EnableMultiView() override { return record("EnableMultiView"), mvResult; }
  bool DisableMultiView() override { return record("DisableMultiView"), mvResult; }
  bool IsMultiViewEnabled() const override { return multiView; }
  // The tile count shows only while multiView is set: with the defaults the answer is 0, though
  // tiles is 1.
  size_t MultiViewTileCount() const override { return multiView ? tiles : 0; }
  bool MvAddStream(const std::string& url, const std::string& name) override {
    calls.push_back("MvAddStream(" + url + "," + name + ")");
    return mvResult;
  }
  bool MvReplaceActive(const std::string& url, const std::string& name) override {
    calls.push_back("MvReplaceActive(" + url + "," + name + ")");
    return mvResult;
  }
  void SetActiveIndexSafe(int index) override { record("SetActiveIndexSafe", index); }
  void UpdateActiveAudio() override { record("UpdateActiveAudio"); }
  bool MvRemoveActive() override { return record("MvRemoveActive"), mvResult; }
  bool MvSwapTiles(int from, int to) override {
    calls.push_back("MvSwapTiles(" + std::to_string(from) + "," + std::to_string(to) + ")");
    return mvResult;
  }
  bool MvPromoteActiveAndExit() override { return record("MvPromoteActiveAndExit"), mvResult; }
  bool MvEnterFullscreen() override { return record("MvEnterFullscreen"), mvResult; }
  bool MvExitFullscreen() override { return record("MvExitFullscreen"), mvResult; }
  bool MvSetStreamVolume(int index, double volume) override {
    // std::to_string prints a double with six decimals, so index 1 at 0.5 is recorded as
    // MvSetStreamVolume(1,0.500000).
    calls.push_back("MvSetStreamVolume(" + std::to_string(index) + "," + std::to_string(volume) + ")");
    return mvResult;
  }
  void SetEventCallback(EventCallback cb) override { callback = std::move(cb); }

 private:
  bool record(const std::string& name, int value) {
    calls.push_back(name + "(" + std::to_string(value) + ")");
    return true;
  }
  // Without an argument the line is the bare name, with no parentheses, and expected lines must
  // match that.
  bool record(const std::string& name) {
    calls.push_back(name);
    return true;
  }
};

}  // namespace orvel::channel::testing
