#pragma once
// The kill harness of the crash-safety tests: a write runs in a child
// process (this test binary again, `--crash-safety-write KIND FOLDER INPUT`)
// and is killed with SIGKILL at moments drawn from a printed seed, one in
// each equal slice of an uninterrupted run. After each kill the caller's
// check decides whether what the child left is acceptable.
//
// Knobs (environment): CRASH_SAFETY_SEED replays a failure, CRASH_SAFETY_KILLS
// sets how many moments (50).
//
// Child writes are registered by name (register_child_write, usually from a
// static initialiser in the test file that owns the write) and run by
// run_child_write from main; the function answers the child's exit status.

#include <sqlite3.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace crash_safety {

namespace fs = std::filesystem;

int env_int(const char* name, int fallback);

using ChildWrite = std::function<int(const fs::path& folder, const std::string& input)>;
bool register_child_write(const std::string& kind, ChildWrite write);
// The exit status of the registered write, or 4 for an unknown kind.
int run_child_write(const std::string& kind, const fs::path& folder, const std::string& input);
// Handles `--crash-safety-write` in argv; answers -1 when this process is
// not a child.
int child_main(int argc, char** argv);

// A fresh folder under the temporary directory, named after `name` and
// this process; removed by the destructor.
class KillFolder {
 public:
  explicit KillFolder(const std::string& name);
  ~KillFolder();
  KillFolder(const KillFolder&) = delete;
  KillFolder& operator=(const KillFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// What a published state looks like from outside: its row count and a
// checksum of its rows, read in a fixed order.
struct Snapshot {
  int64_t rows = -1;
  uint64_t checksum = 0;
  bool operator==(const Snapshot& other) const { return rows == other.rows && checksum == other.checksum; }
};

std::string integrity(sqlite3* db);
// Rows of `sql` (first column as text): count and FNV-1a over them.
Snapshot snapshot(sqlite3* db, const char* sql);
uint64_t checksum_of(const std::string& text);
// True when a file of `folder` carries "corrupt" in its name (a store that
// found its file damaged sets it aside under such a name).
bool renamed_aside(const fs::path& folder);

// Starts the child write; -1 when it could not be started.
pid_t spawn_child(const std::string& kind, const fs::path& folder, const std::string& input);
// Runs the child to its end; answers its exit status (-1 when killed or not
// started) and how long it took.
std::pair<int, std::chrono::milliseconds> run_whole(const std::string& kind, const fs::path& folder,
                                                    const std::string& input);
// Kills the child `after` its start; true when it was killed, false when it
// ended first.
bool run_and_kill(const std::string& kind, const fs::path& folder, const std::string& input,
                  std::chrono::microseconds after);

// The seed of this run's moments (printed by the caller).
unsigned kill_seed();
// Moment i of `kills` over `span`: uniform inside the i-th equal slice.
class KillMoments {
 public:
  KillMoments(unsigned seed, int kills, std::chrono::microseconds span);
  std::chrono::microseconds at(int i);

 private:
  unsigned seed_;
  int kills_;
  std::chrono::microseconds span_;
};

// A write kind whose state is a set of published rows in one SQLite file,
// read through the store's own open (which recovers its journal).
struct WriteKind {
  std::string name;
  std::string database;  // file name in the folder
  const char* rows_sql;  // the published rows
  std::function<void*(const std::string&)> open;
  std::function<sqlite3*(void*)> db;
  std::function<void(void*)> close;
  // The child's input for writing state 0 or 1 (a file path, or the address
  // of a server the test switches to that state).
  std::function<std::string(int state)> input;
  // The state an uninterrupted write of `state` leaves when `published` is
  // the current one (the written state unless a guard refuses it).
  std::function<int(int state, int published)> outcome = [](int state, int) { return state; };
};

// Writes state 1 and state 0 whole, then kills the child at the moments,
// each time writing the state that is not published; after every kill the
// store must open with integrity "ok", nothing renamed aside, and publish
// one of the two states whole.
void kill_at_moments(const WriteKind& kind);

}  // namespace crash_safety
