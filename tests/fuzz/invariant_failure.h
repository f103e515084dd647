#pragma once
// What a broken invariant throws in the replay build, so that the replay
// reports the file and goes on with the next one.
#include <stdexcept>

namespace fuzzing {

class InvariantFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace fuzzing
