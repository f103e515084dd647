/*
 * Runs a registered write in a second process started from this same binary, kills it with SIGKILL
 * at a chosen moment, and reads back what it left on disk. A test binary registers its writes
 * before main; spawn_child passes kind, folder and input on the command line, and child_main in
 * the new process turns them back into a call. run_whole measures an uninterrupted run, and
 * KillMoments spreads the kills over that length. kill_at_moments joins these for SQLite stores,
 * comparing a Snapshot after each kill with two known states, while other tests call the pieces
 * directly and do their own checks.
 */
#include "kill_harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>
#include <vector>

extern char** environ;

namespace crash_safety {

namespace {

// The map is a local static because registrations run from static initialisers in other source
// files: it is built on the first call, whatever order those initialisers run in.
std::map<std::string, ChildWrite>& child_writes() {
  static std::map<std::string, ChildWrite> writes;
  return writes;
}

}  // namespace

// An empty variable counts as unset; text that does not start with a number reads as 0, not as the
// fallback.
int env_int(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

// The constant true lets a namespace-scope variable be initialised by the call, which is what runs
// the registration before main. A second write under the same kind replaces the first.
bool register_child_write(const std::string& kind, ChildWrite write) {
  child_writes()[kind] = std::move(write);
  return true;
}

int run_child_write(const std::string& kind, const fs::path& folder, const std::string& input) {
  const auto found = child_writes().find(kind);
  return found == child_writes().end() ? 4 : found->second(folder, input);
}

int child_main(int argc, char** argv) {
  // Five arguments are the program, the flag, kind, folder and input, in the order spawn_child
  // lays them out.
  if (argc == 5 && std::string(argv[1]) == "--crash-safety-write") return run_child_write(argv[2], argv[3], argv[4]);
  return -1;
}

KillFolder::KillFolder(const std::string& name)
    : path_(fs::temp_directory_path() / ("crash_safety_" + name + "_" + std::to_string(getpid()))) {
  fs::remove_all(path_);
  fs::create_directories(path_);
}

KillFolder::~KillFolder() {
  // The error_code overload reports a failed removal instead of throwing, which in a destructor
  // would end the process.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string integrity(sqlite3* db) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check;", -1, &statement, nullptr) != SQLITE_OK) return "unprepared";
  std::string result;
  // A sound database gives the single row "ok"; otherwise the problem rows are joined, so a
  // comparison with "ok" fails.
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    result += text ? reinterpret_cast<const char*>(text) : "";
  }
  sqlite3_finalize(statement);
  return result;
}

uint64_t checksum_of(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;
  // Reading bytes as unsigned char keeps those above 127 from being sign-extended into the high
  // bits of the hash.
  for (const unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}

Snapshot snapshot(sqlite3* db, const char* sql) {
  Snapshot out;
  sqlite3_stmt* statement = nullptr;
  // A statement that cannot be prepared leaves rows at -1, distinct from the 0 of an empty result.
  if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) return out;
  out.rows = 0;
  uint64_t hash = 1469598103934665603ull;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    ++out.rows;
    const unsigned char* text = sqlite3_column_text(statement, 0);
    for (const unsigned char* c = text; c && *c; ++c) hash = (hash ^ *c) * 1099511628211ull;
    // The newline closes each row, so rows "ab", "c" hash differently from "a", "bc".
    hash = (hash ^ '\n') * 1099511628211ull;
  }
  sqlite3_finalize(statement);
  out.checksum = hash;
  return out;
}

bool renamed_aside(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename().string().find("corrupt") != std::string::npos) return true;
  }
  return false;
}

pid_t spawn_child(const std::string& kind, const fs::path& folder, const std::string& input) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> args = {self, "--crash-safety-write", kind, folder.string(), input};
  std::vector<char*> argv;
  // The pointers refer into the strings of args, which must stay unchanged until the spawn has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Passing environ gives the child the same CRASH_SAFETY_ settings as the test.
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

std::pair<int, std::chrono::milliseconds> run_whole(const std::string& kind, const fs::path& folder,
                                                    const std::string& input) {
  const auto began = std::chrono::steady_clock::now();
  pid_t pid = spawn_child(kind, folder, input);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return {pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began)};
}

bool run_and_kill(const std::string& kind, const fs::path& folder, const std::string& input,
                  std::chrono::microseconds after) {
  pid_t pid = spawn_child(kind, folder, input);
  if (pid <= 0) {
    ADD_FAILURE() << "the child write " << kind << " did not start";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + after;
  int status = 0;
  // The kill moment is the point of the test: wait until it, unless the
  // child ends first.
  while (std::chrono::steady_clock::now() < deadline) {
    // A match means the child has ended and been reaped; its pid may then be reused, so no signal
    // may follow.
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  // The child may end between the last poll and the signal; the wait status then shows a normal
  // exit and the answer is false.
  return WIFSIGNALED(status);
}

// The mask keeps the random value within a non-negative int. Without the variable each call draws
// anew, so callers keep the result.
unsigned kill_seed() { return unsigned(env_int("CRASH_SAFETY_SEED", int(std::random_device{}() & 0x7fffffff))); }

KillMoments::KillMoments(unsigned seed, int kills, std::chrono::microseconds span)
    : seed_(seed), kills_(kills), span_(span) {}

std::chrono::microseconds KillMoments::at(int i) {
  // Each index seeds its own generator, so moment i does not depend on which others were asked
  // for.
  std::mt19937 random(seed_ + unsigned(i) * 2654435761u);
  std::uniform_real_distribution<double> within(0.0, 1.0);
  // With a span of 100000 us, 50 kills, i = 10 and a draw of 0.5, this gives 100000 * 10.5 / 50 =
  // 21000 us, inside the slice from 20000 to 22000.
  return std::chrono::microseconds(
      static_cast<int64_t>(double(span_.count()) * (double(i) + within(random)) / double(kills_)));
}

namespace {

// The published snapshot after a kill, read through the store's own open
// and checked whole.
Snapshot reopen_and_check(const WriteKind& kind, const fs::path& folder, const std::string& context) {
  void* store = kind.open((folder / kind.database).string());
  EXPECT_NE(store, nullptr) << context;
  if (!store) return {};
  EXPECT_EQ(integrity(kind.db(store)), "ok") << context;
  Snapshot published = snapshot(kind.db(store), kind.rows_sql);
  kind.close(store);
  EXPECT_FALSE(renamed_aside(folder)) << context;
  return published;
}

}  // namespace

void kill_at_moments(const WriteKind& kind) {
  constexpr int kEarlierMoments = 4;
  KillFolder folder(kind.name);

  // The two whole states, each written once without interruption; the
  // second run's length spreads the kill moments.
  ASSERT_EQ(run_whole(kind.name, folder.path(), kind.input(1)).first, 0);
  // State 1 goes first so that state 0 is the one on disk when the loop starts with published = 0,
  // and so that the measured run replaces existing rows as the killed ones do.
  const Snapshot state_b = reopen_and_check(kind, folder.path(), "whole write of state 1");
  const auto [status, duration] = run_whole(kind.name, folder.path(), kind.input(0));
  ASSERT_EQ(status, 0);
  const Snapshot state_a = reopen_and_check(kind, folder.path(), "whole write of state 0");
  // Non-empty, differing states ensure that a failed or empty read matches neither, and that a
  // match names one state.
  ASSERT_GT(state_a.rows, 0);
  ASSERT_GT(state_b.rows, 0);
  ASSERT_FALSE(state_a == state_b);
  const Snapshot states[2] = {state_a, state_b};

  const unsigned seed = kill_seed();
  const int kills = env_int("CRASH_SAFETY_KILLS", 50);
  std::printf("[crash_safety] %s: seed %u, %d kills over %lld ms\n", kind.name.c_str(), seed, kills,
              static_cast<long long>(duration.count()));
  KillMoments moments(seed, kills, std::chrono::duration_cast<std::chrono::microseconds>(duration));
  int published = 0;
  int killed = 0;
  int left_old = 0;
  for (int i = 0; i < kills; ++i) {
    auto moment = moments.at(i);
    // A child quicker than the measured run finishes before its moment: the
    // moment moves earlier (a few times at most), so the kills land inside
    // the write on a fast machine as on a loaded one.
    for (int attempt = 0;; ++attempt) {
      // Always write the state that is not published now.
      const int target = 1 - published;
      const bool landed = run_and_kill(kind.name, folder.path(), kind.input(target), moment);
      const std::string context = kind.name + " kill " + std::to_string(i) + " at " +
                                  std::to_string(moment.count()) + " us (seed " + std::to_string(seed) + ")";
      const Snapshot after = reopen_and_check(kind, folder.path(), context);
      const bool whole = after == states[0] || after == states[1];
      EXPECT_TRUE(whole) << context << ": " << after.rows << " rows";
      // Without a recognised state there is no telling which one to write next.
      if (!whole) return;
      const int now = after == states[0] ? 0 : 1;
      if (landed) left_old += now == published;
      published = now;
      // A moment of 9000 us is retried at 6000, 4000, 2666 and 1777; if all five children end
      // first, this index adds nothing to killed.
      if (landed || attempt == kEarlierMoments) {
        killed += landed;
        break;
      }
      moment = moment * 2 / 3;
    }
  }
  std::printf("[crash_safety] %s: %d of %d children killed, %d kills left the old state\n", kind.name.c_str(), killed,
              kills, left_old);
  // The moments must reach into the write, not only its start and end.
  EXPECT_GT(killed, kills / 2) << kind.name;

  // After all the kills, one uninterrupted write still ends as it should.
  const int target = 1 - published;
  ASSERT_EQ(run_whole(kind.name, folder.path(), kind.input(target)).first, 0);
  // published still names the state before this last write, which outcome needs to tell whether a
  // guard refuses it.
  EXPECT_TRUE(reopen_and_check(kind, folder.path(), "whole write after the kills") ==
              states[kind.outcome(target, published)])
      << kind.name;
}

}  // namespace crash_safety
