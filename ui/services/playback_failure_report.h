#pragma once
// What the user is told of a playback that failed, and whether it is tried
// again. A movie's or episode's error is told once per playback ("Playback
// Error", the player's own words, or the meaning of the HTTP code). A live
// channel's address is asked once why it does not play (behind the local
// server's live route, the upstream's own answer), the cause is told once
// however often the player reports it, and only a cause a retry can mend is
// retried; a channel that never showed a picture gives back the lists its
// start closed.
//
// Owned by the window's channel client: `showedPicture` and `mediaUrl` read
// its state of the current media; toasts go out in a later turn of `owner`.
// GUI thread only.
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace toolkit {
class WindowContext;
}

namespace app {

class PlaybackFailureReport {
 public:
  PlaybackFailureReport(toolkit::WindowContext& context, QObject* owner, std::function<bool()> showedPicture,
                        std::function<QString()> mediaUrl);
  ~PlaybackFailureReport();

  // The host's error, with its details map when it sent one.
  void report(const std::optional<QVariantMap>& details);
  // The playback error of `details`, told once per playback.
  void tell(const std::optional<QVariantMap>& details);

 private:
  void tellOnce(const QString& text);

  toolkit::WindowContext& context_;
  QObject* owner_;
  std::function<bool()> showed_picture_;
  std::function<QString()> media_url_;
  // A failure's cause is being asked for: the same failure's other reports wait.
  bool probe_pending_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace app
