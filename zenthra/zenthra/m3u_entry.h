#pragma once
// One channel of a parsed M3U playlist as the UI shows it, and the start-up
// placeholder of the VOD thumbnail worker.
#include <QJsonObject>
#include <QString>

namespace zenthra {

struct M3uEntry {
  QString name;
  QString url;
  QString groupTitle;  // empty when the playlist gave none

  // From one object of the "channels" list of Zenthra::parseM3U.
  static M3uEntry fromNative(const QJsonObject& channel) {
    return {channel.value("name").toString(), channel.value("url").toString(), channel.value("group").toString()};
  }
};

// Makes no native calls; thumbnails come over HTTP from the local server.
class VodThumbnailWorker {
 public:
  // True on the first call only.
  bool initialize() {
    if (initialized_) return false;
    initialized_ = true;
    return true;
  }
  bool initialized() const { return initialized_; }

 private:
  bool initialized_ = false;
};

}  // namespace zenthra
