/*
 * Exercises the link and the method channel on a running event loop. Since delivery is queued,
 * each test sends first and then spins the loop with run_until until the expected counts or values
 * appear. The cases cover order and single replies, the end of a link with work still pending, and
 * calls that succeed, fail, go unanswered or do not decode.
 */
#include "messenger/in_process_messenger.h"

#include <gtest/gtest.h>

#include <optional>

#include "messenger/method_channel.h"
#include "support/event_loop_wait.h"

namespace toolkit::messaging {
namespace {

using codec::EncodableValue;
using codec::MethodReply;
using toolkit::testing::run_until;

Bytes bytes_of(int n) { return Bytes{static_cast<uint8_t>(n)}; }

// The numbers 0 to 29 split by remainder into three groups of ten: answered at once, kept for
// later, and dropped unanswered.
TEST(InProcessMessenger, DeliversInOrderLaterAndAnswersEveryCallOnce) {
  MessengerLink link;
  std::vector<int> received;
  std::vector<Responder> kept;
  link.app_end().set_message_handler("c", [&](Bytes message, Responder responder) {
    received.push_back(message[0]);
    if (message[0] % 3 == 0) {
      responder.respond(Bytes{'a', message[0]});
      EXPECT_FALSE(responder.respond(Bytes{'b'}));  // a second answer is dropped
    } else if (message[0] % 3 == 1) {
      kept.push_back(responder);  // answered later
    }  // else dropped unanswered: the sender gets an empty reply
  });
  std::vector<std::pair<int, Bytes>> replies;
  for (int i = 0; i < 30; ++i)
    link.host_end().send("c", bytes_of(i), [&replies, i](Bytes reply) { replies.emplace_back(i, reply); });
  link.host_end().send("nobody", bytes_of(99), [&replies](Bytes reply) { replies.emplace_back(99, reply); });
  EXPECT_TRUE(received.empty()) << "delivery must not happen inside send";

  // 21 replies are ten immediate ones, ten empty ones from dropped responders and one from the
  // channel without a handler. The ten kept calls are still waiting.
  ASSERT_TRUE(run_until([&] { return received.size() == 30 && replies.size() == 21; }));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(received[i], i);
  for (auto& responder : kept) responder.respond(Bytes{'l'});
  ASSERT_TRUE(run_until([&] { return replies.size() == 31; }));

  // The map merges repeated call numbers, so 31 keys from 31 replies show that no call was
  // answered twice.
  std::map<int, Bytes> by_call(replies.begin(), replies.end());
  ASSERT_EQ(by_call.size(), 31u) << "one reply per call";
  EXPECT_EQ(by_call[3], (Bytes{'a', 3}));
  EXPECT_EQ(by_call[4], (Bytes{'l'}));
  EXPECT_TRUE(by_call[5].empty());
  EXPECT_TRUE(by_call[99].empty());
}

TEST(InProcessMessenger, EndingTheLinkDropsQueuedWorkAndWaitingReplies) {
  // Declared outside the block so that the responders outlive the link.
  std::vector<Responder> kept;
  int replies = 0, delivered = 0;
  {
    auto link = std::make_unique<MessengerLink>();
    link->app_end().set_message_handler("c", [&](Bytes, Responder responder) {
      ++delivered;
      kept.push_back(responder);
    });
    link->host_end().send("c", bytes_of(1), [&](Bytes) { ++replies; });
    ASSERT_TRUE(run_until([&] { return delivered == 1; }));
    // The loop does not run again before the block ends, so this message is still queued when the
    // link is destroyed, while the first call is still waiting for its reply.
    link->host_end().send("c", bytes_of(2), [&](Bytes) { ++replies; });
  }
  // respond() still marks the answer as given, but the link can no longer be locked, so nothing is
  // posted.
  for (auto& responder : kept) responder.respond(Bytes{1});
  kept.clear();
  // Gives anything wrongly left in the queue a chance to run before the counts are checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(replies, 0);
}

TEST(MethodChannel, CallsRepliesAndUndecodableInput) {
  MessengerLink link;
  MethodChannel host(link.host_end(), "org.test/channel");
  MethodChannel app(link.app_end(), "org.test/channel");
  app.set_method_call_handler([](const codec::MethodCall& call, MethodResult result) {
    if (call.method == "ok") result.success(call.arguments);
    if (call.method == "fail") result.error("CODE", "message", false);
    // any other name: the result goes away unanswered
  });
  std::map<std::string, MethodReply> replies;
  // The callbacks copy the `method` pointer, which stays valid because it points to a string
  // literal.
  for (const char* method : {"ok", "fail", "other"})
    host.invoke_method(method, EncodableValue(int64_t{7}),
                       [&replies, method](const MethodReply& reply) { replies[method] = reply; });
  std::optional<Bytes> raw_reply;
  // Goes straight through the messenger, past the channel's encoder, to reach the branch that
  // answers undecodable bytes with an empty reply.
  link.host_end().send("org.test/channel", Bytes{0x07, 0x05, 'x'}, [&](Bytes reply) { raw_reply = reply; });
  ASSERT_TRUE(run_until([&] { return replies.size() == 3 && raw_reply; }));
  EXPECT_EQ(replies["ok"].kind, MethodReply::Kind::success);
  EXPECT_EQ(replies["ok"].value, EncodableValue(int64_t{7}));
  EXPECT_EQ(replies["fail"].kind, MethodReply::Kind::error);
  EXPECT_EQ(replies["fail"].error.code, "CODE");
  EXPECT_EQ(replies["other"].kind, MethodReply::Kind::not_implemented);
  EXPECT_TRUE(raw_reply->empty());

  // Clearing removes the entry on the app end, so the next call finds no handler and its responder
  // dies unanswered.
  app.set_method_call_handler({});
  std::optional<MethodReply> after_clear;
  host.invoke_method("ok", {}, [&](const MethodReply& reply) { after_clear = reply; });
  ASSERT_TRUE(run_until([&] { return after_clear.has_value(); }));
  EXPECT_EQ(after_clear->kind, MethodReply::Kind::not_implemented);
}

}  // namespace
}  // namespace toolkit::messaging
