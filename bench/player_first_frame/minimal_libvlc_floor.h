#pragma once
// The floor: the least a program must do to get a first frame of a file into
// memory with LibVLC (same instance arguments, same media options, RV32
// callbacks), linked against LibVLC directly.
#include <string>
#include <vector>

namespace bench {

class MinimalLibVlcFloor {
 public:
  explicit MinimalLibVlcFloor(const std::vector<std::string>& instanceArgs);
  ~MinimalLibVlcFloor();
  // Milliseconds from creating the media to the first display callback;
  // negative when no frame came within the time-out.
  double TimeToFirstFrameMs(const std::string& path, const std::vector<std::string>& mediaOptions);

  struct State;

 private:
  State* state_;
};

}  // namespace bench
