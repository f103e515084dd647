/*
 * Runs the engine against a small UI library and checks what comes back over a method channel. The
 * helper creates an engine, attaches a channel to its messenger and only then moves the engine
 * into a view controller. One test keeps two such views alive together, pumps the event loop until
 * their replies arrive, and then ends the first while still calling the second. The other test
 * checks the error text for libraries that cannot be started.
 */
#include "embedding/engine.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "messenger/method_channel.h"
#include "support/event_loop_wait.h"

namespace toolkit::embedding {
namespace {

using codec::EncodableValue;
using codec::MethodReply;
using toolkit::testing::run_until;

EngineProject echo_project() {
  EngineProject project;
  project.aot_library_path = TOOLKIT_TEST_APP_PATH;
  // These are two arguments, and the app sends their count back with "started", so the test
  // expects the value 2.
  project.entrypoint_arguments = {"orvel", "--start-paused"};
  return project;
}

// Members are destroyed in reverse order, so the channel goes before the controller, which has
// taken over the engine whose messenger the channel uses.
struct RunningView {
  std::unique_ptr<ViewController> controller;
  std::unique_ptr<messaging::MethodChannel> channel;
  std::vector<EncodableValue> started;
};

std::unique_ptr<RunningView> start_view() {
  auto running = std::make_unique<RunningView>();
  std::string error;
  auto engine = Engine::create(echo_project(), &error);
  EXPECT_TRUE(engine) << error;
  if (!engine) return nullptr;
  // The channel is set before the app runs, so its first call is not lost.
  running->channel = std::make_unique<messaging::MethodChannel>(engine->messenger(), "test/echo");
  // The handler keeps a plain pointer because the unique_ptr is moved out to the caller; the
  // RunningView it points to stays at the same address.
  auto* raw = running.get();
  running->channel->set_method_call_handler([raw](const codec::MethodCall& call, messaging::MethodResult result) {
    if (call.method == "started") raw->started.push_back(call.arguments);
    result.success();
  });
  running->controller = ViewController::create(320, 200, std::move(engine), &error);
  EXPECT_TRUE(running->controller) << error;
  return running;
}

TEST(Engine, EachViewRunsItsOwnInstanceOfOneLoadedLibrary) {
  auto first = start_view();
  auto second = start_view();
  ASSERT_TRUE(first && second && first->controller && second->controller);
  EXPECT_EQ(first->controller->view()->size(), QSize(320, 200));
  EXPECT_TRUE(first->controller->view()->findChild<QWidget*>("EchoMarker"));
  ASSERT_TRUE(run_until([&] { return first->started.size() == 1 && second->started.size() == 1; }));
  EXPECT_EQ(first->started[0], EncodableValue(int32_t{2}));

  std::vector<MethodReply> replies;
  auto collect = [&replies](const MethodReply& reply) { replies.push_back(reply); };
  // The app counts each call, echo included: the first instance is at 2 when it answers "count",
  // the second at 1.
  first->channel->invoke_method("echo", "hi", collect);
  first->channel->invoke_method("count", {}, collect);
  second->channel->invoke_method("count", {}, collect);
  ASSERT_TRUE(run_until([&] { return replies.size() == 3; }));
  EXPECT_EQ(replies[0].value, EncodableValue("hi"));
  EXPECT_EQ(replies[1].value, EncodableValue(int32_t{2}));
  EXPECT_EQ(replies[2].value, EncodableValue(int32_t{1})) << "instances share no per-window state";

  // Destroying one view stops its instance and leaves the other running.
  QPointer<QWidget> first_view = first->controller->view();
  first->channel.reset();
  first->controller.reset();
  EXPECT_TRUE(first_view.isNull());
  second->channel->invoke_method("count", {}, collect);
  ASSERT_TRUE(run_until([&] { return replies.size() == 4; }));
  EXPECT_EQ(replies[3].value, EncodableValue(int32_t{2}));
}

TEST(Engine, ReportsLibrariesThatCannotRun) {
  std::string error;
  EngineProject missing;
  missing.aot_library_path = "/nonexistent/app.so";
  EXPECT_FALSE(Engine::create(missing, &error));
  EXPECT_NE(error.find("cannot load UI library"), std::string::npos) << error;

  EngineProject no_entry;
  // The math library loads but exports no app entry function, so this gets past loading and fails
  // at the symbol lookup.
  no_entry.aot_library_path = "libm.so.6";
  EXPECT_FALSE(Engine::create(no_entry, &error));
  EXPECT_NE(error.find("has no app entry"), std::string::npos) << error;
}

}  // namespace
}  // namespace toolkit::embedding
