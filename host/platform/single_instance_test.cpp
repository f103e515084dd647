/*
 * Exercises the lock and the request socket inside one process, with two SingleInstance objects
 * standing for two starts. Requests are sent from other threads, because the listening side
 * answers from this thread's event loop. Further tests cover an absent listener, a lock left by a
 * dead process and unusable folders.
 */
#include "platform/single_instance.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/user_folders.h"
#include "support/event_loop_wait.h"
#include "support/test_files.h"

namespace orvel::platform {
namespace {

struct SingleInstanceTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    ASSERT_TRUE(EnsurePrivateFolder(folder));
  }


  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  testing_support::ScopedTempDir temp{"orvel-instance"};
  std::string folder = temp.path().string();
};

TEST_F(SingleInstanceTest, SecondStartReachesTheFirstEvenBeforeItListens) {
  SingleInstance first(folder);
  ASSERT_EQ(first.Acquire(), SingleInstance::Role::primary);
  SingleInstance second(folder);
  // The lock file names a live process, this one, so it is held rather than stale.
  EXPECT_EQ(second.Acquire(), SingleInstance::Role::secondary);

  int requests = 0;
  QObject::connect(&first, &SingleInstance::newWindowRequested, [&] { ++requests; });
  // The request is under way before the first process listens; it must arrive.
  auto early = std::async(std::launch::async,
                          [path = first.SocketPath()] { return SingleInstance::SendNewWindowRequest(path, 20000); });
  // Leaves time for several 50 ms retries while no socket exists.
  usleep(200 * 1000);
  ASSERT_TRUE(first.StartListening());
  auto ready = [](std::future<bool>& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  // Waiting on the future directly would stop the event loop that has to accept the request.
  ASSERT_TRUE(toolkit::testing::run_until([&] { return ready(early); }));
  EXPECT_TRUE(early.get());
  auto later = std::async(std::launch::async,
                          [path = first.SocketPath()] { return SingleInstance::SendNewWindowRequest(path, 20000); });
  ASSERT_TRUE(toolkit::testing::run_until([&] { return ready(later); }));
  EXPECT_TRUE(later.get());
  EXPECT_EQ(requests, 2);
}

TEST_F(SingleInstanceTest, NobodyListeningFailsAndADeadOwnersLockIsTakenOver) {
  EXPECT_FALSE(SingleInstance::SendNewWindowRequest(folder + "/Orvel_SingleInstance", 300));

  pid_t child = fork();
  if (child == 0) _exit(0);
  // Until it is reaped, an ended child keeps its pid and would still look alive.
  waitpid(child, nullptr, 0);  // its pid now names no process
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  // QLockFile stores pid, application name and host name on separate lines; the host must match
  // for the pid to be checked here.
  std::ofstream(folder + "/Orvel_SingleInstance_Mutex.lock") << child << "\ntest\n" << host << "\n";
  SingleInstance instance(folder);
  EXPECT_EQ(instance.Acquire(), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, RefusesFoldersOthersCanReach) {
  std::string open_folder = folder + "/shared";
  std::filesystem::create_directories(open_folder);
  // The folder belongs to this user, so its mode alone causes the refusal.
  std::filesystem::permissions(open_folder, std::filesystem::perms::all);
  EXPECT_FALSE(EnsurePrivateFolder(open_folder));
  EXPECT_EQ(SingleInstance("").Acquire(), SingleInstance::Role::unavailable);
}

}  // namespace
}  // namespace orvel::platform
