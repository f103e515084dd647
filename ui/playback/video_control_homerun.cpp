// HDHomeRun legacy URLs: a listen address on this machine and the tuning of
// the device to send the channel there.
#include <QHostAddress>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkInterface>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>

#include "playback/video_control.h"
#include "playback/video_control_steps.h"
#include "state/globals.h"
#include "utils/logger.h"
#include "window_context/window_context.h"
#include "zenthra/homerun_control.h"

namespace app {

using namespace video_control_steps;

namespace {

const QRegularExpression& legacyPattern() {
  static const QRegularExpression pattern(QStringLiteral("^hdhomerun://([0-9A-F]+)/ch(\\d+)-(\\d+)$"));
  return pattern;
}

bool privatePrefix(const QString& address) {
  return address.startsWith(QLatin1String("10.")) || address.startsWith(QLatin1String("172.16.")) ||
         address.startsWith(QLatin1String("192.168."));
}

QStringList localIpv4Addresses() {
  QStringList out;
  for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) out << address.toString();
  }
  return out;
}

QString deviceAddress(const Globals& g, const QString& deviceId) {
  const QJsonObject device = g.hdhomerunMap.value(deviceId).toObject();
  return device.value(QStringLiteral("LocalIP")).toString();
}

int tunerCount(const Globals& g, const QString& deviceId) {
  const QJsonObject device = g.hdhomerunMap.value(deviceId).toObject();
  const QJsonValue count = device.value(QStringLiteral("TunerCount"));
  return count.isDouble() ? count.toInt() : 2;
}

}  // namespace

QString VideoControl::setupHomeRunListenURL(const QString& url) {
  const int port = QRandomGenerator::global()->bounded(32769, 65535);
  const auto match = legacyPattern().match(url);
  const QString device = match.hasMatch() ? deviceAddress(globals(context_), match.captured(1)) : QString();
  // There is no Wi-Fi address of its own here: every interface is scanned.
  logI(QStringLiteral("Failed to get IP NetworkInfo IP, try another way -- "));
  QString found;
  const QStringList addresses = localIpv4Addresses();
  for (const QString& address : addresses) {
    if (privatePrefix(address) && device.startsWith(address.left(4))) found = address;
  }
  if (found.isEmpty()) {
    for (const QString& address : addresses) {
      if (privatePrefix(address)) found = address;
    }
  }
  if (found.isEmpty()) {
    logW(QStringLiteral("Failed to get localIP second way -- ABORT"));
    return QString();
  }
  return QStringLiteral("rtp://") + found + ':' + QString::number(port);
}

Future<Done> VideoControl::launchLegacyHomerun(const QString& originUrl, const QString& listenUrl) {
  const auto match = legacyPattern().match(originUrl);
  if (!match.hasMatch()) return done();
  auto& g = globals(context_);
  const QString deviceId = match.captured(1);
  const QString address = deviceAddress(g, deviceId);
  const int tuners = tunerCount(g, deviceId);
  const QString channel = QStringLiteral("auto:") + match.captured(2);
  const QString program = match.captured(3);
  static const QRegularExpression listenPattern(QStringLiteral("^[a-z]+://([\\d.]+):\\d+$"));
  const auto listen = listenPattern.match(listenUrl);
  const QString localIp = listen.hasMatch() ? listen.captured(1) : QStringLiteral("0.0.0.0");

  // The tuner this window tuned last on the device: a channel change tunes
  // it anew instead of locking a second one and leaving the first sending.
  const auto heldEntry = homerun_tuners_.find(deviceId);
  const int32_t ownTuner = heldEntry == homerun_tuners_.end() ? -1 : heldEntry->second;

  // The control connection talks to the device: off the GUI thread.
  Promise<Done> finished;
  Promise<int32_t> tuned;
  tuned.future().then(guard_.get(), [this, deviceId, finished](const int32_t& tuner) {
    if (tuner >= 0) homerun_tuners_[deviceId] = tuner;
    finished.complete(Done{});
  }, [finished](const toolkit::FutureError&) { finished.complete(Done{}); });
  QThreadPool::globalInstance()->start([address, tuners, ownTuner, channel, program, listenUrl, localIp, tuned] {
    int32_t tuner = -1;
    try {
      zenthra::HomerunControl control;
      if (control.connectBlocking(address)) {
        const uint32_t key = zenthra::HomerunControl::generateLockKey(localIp);
        // A tuner already locked with our key is ours: its sets present the
        // key. Claiming it again would be refused by a device that wants the
        // holder's key for that too, and a second tuner would be taken.
        const QString ourKey = QString::number(key);
        const auto heldByUs = [&](int32_t candidate) { return control.lockKey(candidate) == ourKey; };
        if (ownTuner >= 0 && ownTuner < tuners && heldByUs(ownTuner)) tuner = ownTuner;
        if (tuner < 0) {
          tuner = control.findAvailableTuner(tuners);
          if (tuner >= 0) control.acquireLock(tuner, key);
        }
        // None free: a tuner this machine holds from its last tuning (a
        // retry, a restore, another run) is tuned anew rather than the
        // player waiting on a target nothing sends to.
        for (int32_t held = 0; tuner < 0 && held < tuners; ++held) {
          if (heldByUs(held)) tuner = held;
        }
        if (tuner >= 0) {
          control.setChannel(tuner, channel, key);
          control.setProgram(tuner, program, key);
          control.setTarget(tuner, listenUrl, key);
        }
      }
      control.dispose();
    } catch (const std::exception& e) {
      logE(QStringLiteral("launchLegacyHomerun: ") + QString::fromUtf8(e.what()));
    }
    tuned.complete(tuner);
  });
  return finished.future();
}

}  // namespace app
