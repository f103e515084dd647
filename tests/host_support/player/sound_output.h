#pragma once
// The sound side of a machine, for player tests that must not hide it:
//   - NoSoundDevice makes this process see a machine without working sound
//     (no sound server, no ALSA device), as on a desktop whose sound server
//     is not running or a box on HDMI without audio. The player then opens
//     no output and plays no audio buffer.
//   - NullSinkSoundServer is a PulseAudio server of the test's own, private
//     to its folder, with one null sink: a working sound device whose
//     monitor a ToneRecorder reads back.
// Set up before the player is initialised. GUI thread, one test at a time.
#include <memory>
#include <string>

#include "host_support/player/child_process.h"

namespace orvel::player::testing {

class NoSoundDevice {
 public:
  NoSoundDevice();

 private:
  ScopedEnvironment environment_;
};

class NullSinkSoundServer {
 public:
  NullSinkSoundServer();
  ~NullSinkSoundServer();

  // False when no server could be started; `failure()` says why.
  bool ok() const { return ok_; }
  const std::string& failure() const { return failure_; }
  std::string address() const { return "unix:" + socket_; }
  std::string monitor() const { return "orvel_test_sink.monitor"; }
  // Points this process's players at the server.
  void UseForThisProcess();

 private:
  std::string folder_;
  std::string socket_;
  bool ok_ = false;
  std::string failure_;
  std::unique_ptr<ChildProcess> server_;
  ScopedEnvironment environment_;
};

// What a recording of the sink's monitor heard.
struct HeardSound {
  double seconds = 0;        // length of the recording
  double loudSeconds = 0;    // time with a tone above the noise floor
  double frequencyHz = 0;    // the tone's pitch over the loud parts; 0 when none
};

class ToneRecorder {
 public:
  ToneRecorder(const NullSinkSoundServer& server, const std::string& path);
  bool started() const { return recorder_ && recorder_->started(); }
  // Ends the recording and measures it.
  HeardSound Stop();

 private:
  std::string path_;
  std::unique_ptr<ChildProcess> recorder_;
};

}  // namespace orvel::player::testing
