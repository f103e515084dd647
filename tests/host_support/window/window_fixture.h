#pragma once
// Windows for tests: each loads the fixture UI library from a data folder of
// its own, logs what the UI sees to a file, gets a recording player and keeps
// its settings, state and key files in a private temporary home.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host_support/channel/fake_player.h"
#include "support/event_loop_wait.h"
#include "support/test_files.h"
#include "window/orvel_window.h"
#include "window/window_registry.h"

namespace orvel::window::testing {

using toolkit::testing::run_until;

struct TrackedPlayer : channel::testing::FakePlayer {
  explicit TrackedPlayer(int* destroyed) : destroyed_(destroyed) {}
  ~TrackedPlayer() override { ++*destroyed_; }
  int* destroyed_;
};

// Windows that load the fixture UI library from a data folder of their own
// and log what it sees to a file.
struct WindowTest : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_symlink(ORVEL_FIXTURE_APP_PATH, folder / "data" / "app.so");
    log = folder / "fixture.log";
    for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
      setenv(variable, (folder / "home").c_str(), 1);
    setenv("ORVEL_FIXTURE_LOG", log.c_str(), 1);
    registry = std::make_unique<WindowRegistry>([this](WindowRegistry& r) {
      return std::make_unique<OrvelWindow>(
          r,
          [this](QWidget* parent) {
            auto player = std::make_unique<TrackedPlayer>(&playersDestroyed);
            players.push_back(player.get());
            return WindowPlayer{std::move(player), new QWidget(parent)};
          },
          folder / "data");
    });
  }
  void TearDown() override { registry.reset(); }

  OrvelWindow* open_first_window() {
    auto window = registry->MakeWindow();
    EXPECT_TRUE(window->Initialize());
    window->show();
    OrvelWindow* raw = window.get();
    registry->RegisterWindow(std::move(window));
    return raw;
  }

  std::string fixture_log() const {
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool log_has(const std::string& needle) const { return fixture_log().find(needle) != std::string::npos; }

  testing_support::ScopedTempDir temp{"orvel-window"};
  std::filesystem::path folder = temp.path(), log;
  std::unique_ptr<WindowRegistry> registry;
  std::vector<TrackedPlayer*> players;
  int playersDestroyed = 0;
};

inline std::string reply_of(channel::MethodChannelHandler& handler, const std::string& method,
                     const toolkit::codec::EncodableValue& args = {}) {
  std::string out;
  toolkit::messaging::MethodResult result(toolkit::messaging::Responder([&](toolkit::messaging::Bytes bytes) {
    auto reply = toolkit::codec::decode_envelope(bytes);
    out = reply->kind == toolkit::codec::MethodReply::Kind::error ? reply->error.code : describe(reply->value);
  }));
  handler.HandleMethodCall({method, args}, result);
  return out;
}

}  // namespace orvel::window::testing
