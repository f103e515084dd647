#pragma once
// The floor: a LibVLC player of its own (same instance arguments and media
// options, RV32 into memory) that seeks with set_time and waits for the first
// picture shown at the target.
#include <string>
#include <vector>

namespace bench {

class LibVlcSeekFloor {
 public:
  LibVlcSeekFloor(const std::vector<std::string>& instanceArgs, const std::string& path,
                  const std::vector<std::string>& mediaOptions);
  ~LibVlcSeekFloor();
  bool started() const { return started_; }
  // Milliseconds from set_time to the first picture at the target; negative
  // when none came within 20 s.
  double SeekMs(long long targetMs);

  struct State;

 private:
  State* state_;
  bool started_ = false;
};

}  // namespace bench
