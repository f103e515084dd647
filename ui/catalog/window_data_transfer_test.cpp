// Provider data from the master window to a client window, the host's part
// played by the test: what the master sends for chunks at and just past the
// 1 MiB part size, parts 10 ms apart on the window's clock, and a client
// that gets the parts out of order and loads the providers and channels
// only once the last one is in.
#include "catalog/window_data_transfer.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "catalog/catalog_service.h"
#include "catalog/catalog_window.h"
#include "support/ui_test_window.h"

namespace app {
namespace {

using toolkit::codec::EncodableMap;
using toolkit::codec::EncodableValue;

// Category "7" is also the key under which the tests file the channel, so the measured chunk and
// the sent one have the same content.
catalog::XChannel channelNamed(const QString& name, int64_t id) {
  catalog::XChannel channel;
  channel.name = name;
  channel.streamId = id;
  channel.categoryId = "7";
  return channel;
}

// The channels chunk as the master encodes it, for one channel of that name.
qsizetype channelsChunkBytes(const QString& name) {
  // Must keep the shape that sendProviderDataToClients gives the channels chunk, including the
  // provider name "Panel". A difference here would shift every size the tests aim at.
  QJsonObject chans{{"Panel", QJsonObject{{"7", QJsonArray{channelNamed(name, 1).toJson()}}}}};
  return QJsonDocument(QJsonObject{{"chansCount", 1}, {"chans", chans}}).toJson(QJsonDocument::Compact).size();
}

// A channel name that makes the channels chunk exactly `bytes` long.
QString nameForChunkOf(qsizetype bytes) {
  // The letter n takes one byte in UTF-8 and needs no JSON escape, so each one added to the name
  // makes the chunk exactly one byte longer than it is with an empty name.
  const qsizetype bare = channelsChunkBytes(QString());
  return QString(bytes - bare, QLatin1Char('n'));
}

// Two windows, each with its own context and catalogue. Nothing passes between them by itself: the
// master's messages pile up in `sent`, and a test delivers them to the client in the order it
// chooses.
class WindowDataTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowDataTransfer::Ports masterPorts;
    masterPorts.isMaster = [] { return true; };
    // Answers at once with success, so only the gap on the window's clock holds back the next
    // part.
    masterPorts.send = [this](const EncodableMap& message) {
      sent.push_back(message);
      return toolkit::Future<toolkit::Done>::ready({});
    };
    WindowDataTransfer::of(master.context()).setPorts(masterPorts);
    WindowDataTransfer::Ports clientPorts;
    clientPorts.isMaster = [] { return false; };
    clientPorts.send = [](const EncodableMap&) { return toolkit::Future<toolkit::Done>::ready({}); };
    WindowDataTransfer::of(client.context()).setPorts(clientPorts);

    catalog::CatalogService& service = catalog::CatalogWindow::of(master.context()).service();
    catalog::ProviderDetails details;
    details.name = "Panel";
    details.url = "http://127.0.0.1:9";
    details.username = "u";
    service.putProvider(details);
    // The client starts with a provider of its own that the master's list replaces.
    catalog::ProviderDetails stale;
    stale.name = "Stale";
    stale.url = "http://127.0.0.1:8";
    catalog::CatalogWindow::of(client.context()).service().putProvider(stale);
  }
  void masterHasOneChannelNamed(const QString& name) {
    catalog::CatalogWindow::of(master.context()).service().providerData.chans["Panel"] = {
        {"7", {channelNamed(name, 1)}}};
  }
  // The clock makes the gap timers due, and the event loop then runs what was queued behind them;
  // a chain of parts needs both to move on.
  void advance(int ms) {
    master.clock().advance(toolkit::Millis(ms));
    QCoreApplication::processEvents();
  }
  // Sends everything and lets the 10 ms gaps pass.
  void sendAll() {
    // Goes in through the host's call, so the role check is covered too. Twenty gaps make 200 ms,
    // far more than the two or three parts of the tests that use this need.
    WindowDataTransfer::of(master.context()).handleMethodCall("providerDataRequested", EncodableValue());
    for (int i = 0; i < 20; ++i) advance(WindowDataTransfer::kPartGapMs);
  }
  // Keeps the order of sending, so for a multi-part chunk the position in the result is also the
  // part index.
  std::vector<EncodableMap> messagesOf(const std::string& type) const {
    std::vector<EncodableMap> out;
    for (const auto& m : sent)
      if (m.find("chunkType")->as<std::string>() == type) out.push_back(m);
    return out;
  }
  static qsizetype bytesIn(const EncodableMap& message) {
    return static_cast<qsizetype>(message.find("chunkData")->as<std::vector<uint8_t>>().size());
  }
  void deliver(const EncodableMap& message) {
    WindowDataTransfer::of(client.context()).handleMethodCall("providerDataReceived", message);
  }
  catalog::CatalogService& clientCatalog() { return catalog::CatalogWindow::of(client.context()).service(); }

  toolkit::testing::UiTestWindow master;
  toolkit::testing::UiTestWindow client;
  std::vector<EncodableMap> sent;
};

TEST_F(WindowDataTransferTest, ChunksAtAndPastOneMebibyteAreSentWholeOrInParts) {
  const struct {
    qsizetype bytes;
    std::vector<qsizetype> parts;  // empty: one message that is not multi-part
  } cases[] = {{1048576, {}}, {1048577, {1048576, 1}}};
  // The two sizes are the limit and one byte more: the first must stay a single message, the
  // second must leave a last part of one byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Both cases share one fixture, so the messages of the first must go before the second is
    // counted.
    sent.clear();
    masterHasOneChannelNamed(nameForChunkOf(c.bytes));
    // Checks the helper's arithmetic first; without this, a wrong size would look like a mistake
    // in the splitting.
    ASSERT_EQ(channelsChunkBytes(nameForChunkOf(c.bytes)), c.bytes);
    sendAll();
    // At least four, not exactly four: one message for each chunk, and a fifth when the channels
    // are split.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent[0].find("chunkType")->as<std::string>(), "providers") << "providers go first";
    const auto channels = messagesOf("channels");
    for (const auto& m : sent) EXPECT_FALSE(m.find("isFlatBuffer")->as<bool>());
    if (c.parts.empty()) {
      ASSERT_EQ(channels.size(), 1u);
      EXPECT_FALSE(channels[0].find("isMultiPart")->as<bool>());
      EXPECT_EQ(channels[0].find("partIndex"), nullptr) << "no part fields in a single message";
      EXPECT_EQ(bytesIn(channels[0]), c.bytes);
      continue;
    }
    ASSERT_EQ(channels.size(), c.parts.size());
    for (size_t i = 0; i < channels.size(); ++i) {
      EXPECT_TRUE(channels[i].find("isMultiPart")->as<bool>());
      EXPECT_EQ(channels[i].find("partIndex")->as<int32_t>(), static_cast<int32_t>(i));
      EXPECT_EQ(channels[i].find("totalParts")->as<int32_t>(), static_cast<int32_t>(c.parts.size()));
      EXPECT_EQ(bytesIn(channels[i]), c.parts[i]);
    }
  }
}

TEST_F(WindowDataTransferTest, TheNextPartWaitsTenMilliseconds) {
  // Three full parts and one of 5 bytes, so four messages are expected in the end.
  masterHasOneChannelNamed(nameForChunkOf(3 * 1048576 + 5));
  WindowDataTransfer::of(master.context()).handleMethodCall("providerDataRequested", EncodableValue());
  QCoreApplication::processEvents();
  EXPECT_EQ(messagesOf("channels").size(), 1u) << "the first part at once";
  // 9 ms after the first part nothing more may have gone out; the single millisecond that follows
  // completes the gap.
  advance(WindowDataTransfer::kPartGapMs - 1);
  EXPECT_EQ(messagesOf("channels").size(), 1u);
  advance(1);
  EXPECT_EQ(messagesOf("channels").size(), 2u);
  // Only two parts are left but five gaps pass, so the count of 4 also shows that the chain stops
  // after its last part.
  for (int i = 0; i < 5; ++i) advance(WindowDataTransfer::kPartGapMs);
  EXPECT_EQ(messagesOf("channels").size(), 4u);
  EXPECT_EQ(messagesOf("providers").size(), 1u);
}

TEST_F(WindowDataTransferTest, PartsOutOfOrderLoadTheClientOnlyWhenTheLastArrives) {
  // Gives parts of 1048576, 1048576 and 100 bytes. The last differs in length, so joining them in
  // order of arrival would not give the same JSON.
  const QString longName = nameForChunkOf(2 * 1048576 + 100);
  masterHasOneChannelNamed(longName);
  sendAll();
  const auto parts = messagesOf("channels");
  ASSERT_EQ(parts.size(), 3u);
  // Everything but the channels is delivered first, which leaves the channels chunk as the only
  // thing the client still waits for.
  for (const char* type : {"providers", "providerDetails", "categories"}) {
    for (const auto& m : messagesOf(type)) deliver(m);
  }
  auto& transfer = WindowDataTransfer::of(client.context());
  int shellShown = 0;
  // Set after the small chunks went in, so the count can come only from the channels chunk.
  transfer.setBasicUiReady([&shellShown] { ++shellShown; });
  ASSERT_EQ(clientCatalog().providers().size(), 1u) << "the master's list replaced the client's";
  EXPECT_EQ(clientCatalog().providers()[0].first, "Panel");
  EXPECT_EQ(clientCatalog().providers()[0].second.providerDetail.url, "http://127.0.0.1:9");
  EXPECT_TRUE(transfer.received("providers"));
  EXPECT_TRUE(transfer.received("categories"));

  // The last part comes first and the middle one is held back, so the assembler has to place the
  // parts by index.
  deliver(parts[2]);
  deliver(parts[0]);
  EXPECT_TRUE(clientCatalog().providerData.chans.isEmpty()) << "nothing loaded while a part is missing";
  EXPECT_FALSE(transfer.canShowBasicUI());
  EXPECT_EQ(shellShown, 0);
  EncodableMap outside = parts[1];
  // The message still says 3 parts, so index 7 lies outside. Its bytes are those of the missing
  // part, so accepting it in any place could wrongly complete the chunk.
  outside.set("partIndex", int32_t{7});
  deliver(outside);  // an index outside the buffer is dropped
  EXPECT_TRUE(clientCatalog().providerData.chans.isEmpty());
  // The right index now completes the chunk, which also shows that the refused message did not
  // disturb the two parts already held.
  deliver(parts[1]);
  ASSERT_TRUE(clientCatalog().providerData.chans.contains("Panel"));
  const auto& categories = clientCatalog().providerData.chans["Panel"];
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0].first, "7");
  ASSERT_EQ(categories[0].second.size(), 1);
  EXPECT_EQ(categories[0].second[0].name, longName) << "the parts joined in index order";
  EXPECT_TRUE(transfer.canShowBasicUI());
  EXPECT_EQ(shellShown, 1) << "the shell shows the lists once the channels are in";

  // The master ignores what the host broadcasts, and a client ignores requests.
  const size_t before = sent.size();
  // Each window gets the call meant for the other role. The 100 ms that follow cover several gaps,
  // so a chain started by mistake would have added messages to `sent`.
  WindowDataTransfer::of(client.context()).handleMethodCall("providerDataRequested", EncodableValue());
  WindowDataTransfer::of(master.context()).handleMethodCall("providerDataReceived", parts[0]);
  advance(100);
  EXPECT_EQ(sent.size(), before);
}

}  // namespace
}  // namespace app
