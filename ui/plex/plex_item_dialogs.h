#pragma once
// The dialogs the Plex library grid opens over itself:
// - `PlexItemDetailsDialog`: a playable item's poster, texts and chips with
//   "Resume (…)" (only with a resume point, more than 10 s in) and "Play" /
//   "Play from Beginning"; the focus starts on Resume when there is one.
// - `PlexChildrenDialog`: the children of a show, season or collection, a
//   row each; select hands the child back.
// Both are shown by `showPlex…Dialog` as dialog routes over a black 87 %
// barrier and close themselves before calling back. The callbacks must not
// outlive what they capture (the grid guards itself). GUI thread only.
#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QWidget>

#include "models/plex_item.h"

namespace toolkit {
class FocusNode;
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

// "1h 5m", "2h 0m", "45m" (the details dialog's form).
QString plexDetailsDuration(int64_t ms);
// "45m", "2h", "2h 5m" (the children dialog's form).
QString plexChildDuration(int64_t ms);
QString plexSeasonEpisode(const plex::PlexItem& item);
QString plexChildPrimaryTitle(const plex::PlexItem& item);
QString plexChildSecondaryLine(const plex::PlexItem& item);

class PlexItemDetailsDialog : public QWidget {
  Q_OBJECT
 public:
  // `play(resume)`: Resume gives true, Play / Play from Beginning false.
  PlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                        const std::optional<QString>& imageUrl, std::function<void(bool resume)> play,
                        QWidget* parent = nullptr);
  // "Resume (…)" and "Play" / "Play from Beginning", as shown.
  QStringList buttonLabels() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  toolkit::FocusNode* addButton(const QString& name, const QString& label, std::function<void()> action);
  QList<QWidget*> buttons_;
};

class PlexChildrenDialog : public QWidget {
  Q_OBJECT
 public:
  PlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                     const QList<plex::PlexItem>& children, std::function<void(const plex::PlexItem&)> select,
                     QWidget* parentWidget = nullptr);
  QStringList rowTitles() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStringList rows_;
};

toolkit::Route* showPlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                                          const std::optional<QString>& imageUrl,
                                          std::function<void(bool resume)> play);
toolkit::Route* showPlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select);

}  // namespace app
