// A legacy tuner URL ("hdhomerun://<device>/ch<channel>-<program>") played on
// a recording host against the fixture tuner device on a LAN-like address:
// the window picks this machine's private address as the listen address,
// locks a free tuner with the key made from it, tunes "auto:<channel>" and
// the program, points the tuner at its own rtp target and hands that target
// to the player.
//
// The device must sit on a private (10.x) address, so the test runs only in
// the network namespace its ctest entry makes (lo and one veth pair, nothing
// else: no packet can leave it); the entry sets ORVEL_PRIVATE_NETNS to the
// address. Run anywhere else, it skips.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QThread>

#include "playback/video_control.h"
#include "support/fixture_tuner_device.h"
#include "ui_support/bridge_fixture.h"

namespace app {
namespace {

using testing::BridgeFixture;

class VideoControlHomerunTest : public BridgeFixture {
 protected:
  void SetUp() override {
    address = qEnvironmentVariable("ORVEL_PRIVATE_NETNS");
    if (address.isEmpty()) GTEST_SKIP() << "runs only in the private network namespace of its ctest entry";
    // Nothing but the namespace's own addresses: a test on this machine's
    // network would send to a real device.
    for (const QHostAddress& local : QNetworkInterface::allAddresses()) {
      if (local.isLoopback() || local.protocol() != QAbstractSocket::IPv4Protocol) continue;
      ASSERT_TRUE(local.toString().startsWith(address.left(address.lastIndexOf('.') + 1)))
          << "not in the private namespace: " << local.toString().toStdString();
    }
    BridgeFixture::SetUp();
    client();
  }
  VideoControl& vc() { return VideoControl::of(context()); }
  // The tuning runs on a worker in real time; the window's clock moves only
  // by the launch's own short steps, so no buffering time-out cuts in.
  bool handedToPlayer(int calls, int ms = 20000) {
    for (int waited = 0; waited < ms && count("setMedia") < calls; waited += 10) {
      QThread::msleep(10);
      settle();
      if (waited % 100 == 0) advance(20);
    }
    return count("setMedia") >= calls;
  }
  // The URL handed to the player must be the rtp target the tuner was sent.
  void expectTunedTo(const std::string& target, int tuner) {
    const QRegularExpression rtp(QStringLiteral("^rtp://%1:(\\d+)$").arg(QRegularExpression::escape(address)));
    const auto match = rtp.match(QString::fromStdString(target));
    ASSERT_TRUE(match.hasMatch()) << target;
    const int port = match.captured(1).toInt();
    EXPECT_GT(port, 32768);
    EXPECT_LT(port, 65536);
    const auto tuned = device->tuner(tuner);
    EXPECT_EQ(tuned.lockkey, static_cast<uint32_t>(address.section('.', 3).toUInt())) << "the key from the listen address";
    EXPECT_EQ(tuned.channel, "auto:5");
    EXPECT_EQ(tuned.program, "3");
    EXPECT_EQ(tuned.target, target) << "the tuner sends where the player listens";
  }
  void changeChannelsOnOneTuner(bool vendor_frames);
  std::unique_ptr<testing_support::FixtureTunerDevice> device;

  QString address;
};

TEST_F(VideoControlHomerunTest, LegacyUrlLocksATunerTunesAutoChannelProgramAndRtpTarget) {
  testing_support::FixtureTunerOptions options;
  options.bind_address = address.toStdString();
  options.control_port = 65001;  // where the window connects: the device's own port
  options.discovery_port = -1;
  options.http = false;
  device = std::make_unique<testing_support::FixtureTunerDevice>(options);
  // The first tuner is taken by another client: the window uses the second.
  testing_support::FixtureTunerDevice::Tuner busy;
  busy.lockkey = 99;
  busy.channel = "auto:9";
  device->set_tuner(0, busy);
  g().hdhomerunMap.insert("1234ABCD", QJsonObject{{"LocalIP", address}, {"TunerCount", 2}});
  g().currentStreamId = -1;  // no catalogue channel: the origin URL itself

  vc().launchVideoURLAndPopContext("hdhomerun://1234ABCD/ch5-3", true, std::nullopt);
  ASSERT_TRUE(handedToPlayer(1));
  ASSERT_NO_FATAL_FAILURE(expectTunedTo(sentUrls().back(), 1));
  EXPECT_EQ(device->tuner(0).channel, "auto:9") << "another client's tuner left alone";
  EXPECT_EQ(device->tuner(0).lockkey, 99u);

  // A retry (or a restore) tunes again: the player never gets the tuner URL.
  send("onPlaying");  // the first switch has ended
  vc().relaunchLastVideoURL(1);
  ASSERT_TRUE(handedToPlayer(2));
  ASSERT_NO_FATAL_FAILURE(expectTunedTo(sentUrls().back(), 1));
}

// Three channels on one tuner of a device that wants the holder's key with
// every set; `vendor_frames` has the device frame with the vendor's library.
void VideoControlHomerunTest::changeChannelsOnOneTuner(bool vendor_frames) {
  testing_support::FixtureTunerOptions options;
  options.bind_address = address.toStdString();
  options.control_port = 65001;
  options.discovery_port = -1;
  options.http = false;
  options.tuner_count = 3;
  options.vendor_frames = vendor_frames;
  device = std::make_unique<testing_support::FixtureTunerDevice>(options);
  g().hdhomerunMap.insert("1234ABCD", QJsonObject{{"LocalIP", address}, {"TunerCount", 3}});
  g().currentStreamId = -1;

  vc().launchVideoURLAndPopContext("hdhomerun://1234ABCD/ch5-3", true, std::nullopt);
  ASSERT_TRUE(handedToPlayer(1));
  ASSERT_NO_FATAL_FAILURE(expectTunedTo(sentUrls().back(), 0));
  send("onPlaying");

  // The device refuses every set on a held tuner, a fresh claim of it
  // included, unless the holder's key comes with it: each change must
  // present ours.
  const std::vector<std::pair<std::string, std::string>> changes = {{"7", "4"}, {"9", "1"}};
  for (size_t i = 0; i < changes.size(); ++i) {
    const auto& [channel, program] = changes[i];
    vc().launchVideoURLAndPopContext(
        QString::fromStdString("hdhomerun://1234ABCD/ch" + channel + "-" + program), true, std::nullopt);
    ASSERT_TRUE(handedToPlayer(static_cast<int>(i) + 2)) << "change " << i + 1;
    const auto own = device->tuner(0);
    EXPECT_EQ(own.channel, "auto:" + channel) << "the same tuner carries the new channel";
    EXPECT_EQ(own.program, program);
    EXPECT_EQ(own.target, sentUrls().back());
    for (int free = 1; free < 3; ++free) {
      EXPECT_EQ(device->tuner(free).lockkey, 0u) << "tuner " << free << " stays free after change " << i + 1;
      EXPECT_TRUE(device->tuner(free).target.empty()) << "tuner " << free << " sends nothing";
    }
    send("onPlaying");
  }
}

TEST_F(VideoControlHomerunTest, AChannelChangeRetunesTheWindowsOwnTunerAndLeavesTheFreeOnesFree) {
  changeChannelsOnOneTuner(false);
}

TEST_F(VideoControlHomerunTest, TheSameChangesOnADeviceFramedByTheVendorsLibrary) {
  changeChannelsOnOneTuner(true);
}

}  // namespace
}  // namespace app
