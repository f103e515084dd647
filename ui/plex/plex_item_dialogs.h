#pragma once
// The dialogs the Plex library grid opens over itself:
// - `PlexItemDetailsDialog`: a playable item's backdrop, texts, chips and
//   release date with "Resume (…)" (only with a resume point, more than
//   10 s in) and "Play" / "Play from Beginning"; the focus starts on Resume
//   when there is one; ↑/↓ scroll the text, ←/→ move between the buttons.
// - `PlexChildrenDialog`: the children of a show, season or collection, a
//   row each with its thumbnail and, when started, its progress, in a
//   scrolled list; select hands the child back.
// Both have a close button in their top right corner.
// Both are shown by `showPlex…Dialog` as dialog routes over a black 87 %
// barrier and close themselves before calling back. The callbacks must not
// outlive what they capture (the grid guards itself). GUI thread only.
#include <functional>
#include <optional>

#include <QDate>
#include <QList>
#include <QString>
#include <QPointer>
#include <QWidget>

#include "models/plex_item.h"

class QScrollArea;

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
// "Mar 5, 2021".
QString plexReleaseDate(const QDate& date);

class PlexItemDetailsDialog : public QWidget {
  Q_OBJECT
 public:
  // `play(resume)`: Resume gives true, Play / Play from Beginning false.
  PlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                        const std::optional<QString>& imageUrl, std::function<void(bool resume)> play,
                        QWidget* parent = nullptr);
  // "Resume (…)" and "Play" / "Play from Beginning", as shown.
  QStringList buttonLabels() const;
  const QStringList& chipLabels() const { return chips_; }
  // "Released: Mar 5, 2021", or empty.
  const QString& releasedLine() const { return released_; }
  int scrollOffset() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  toolkit::WindowContext& context_;
  std::optional<QString> imageUrl_;
  QList<QWidget*> buttons_;
  QStringList chips_;
  QString released_;
  QScrollArea* scroll_ = nullptr;
  QWidget* close_ = nullptr;
  QObject* topMargin_ = nullptr;
  QPointer<QWidget> focusedButton_;
  bool scrolledByKeys_ = false;
};

class PlexChildrenDialog : public QWidget {
  Q_OBJECT
 public:
  PlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                     const QList<plex::PlexItem>& children, std::function<void(const plex::PlexItem&)> select,
                     QWidget* parentWidget = nullptr,
                     std::function<std::optional<QString>(const plex::PlexItem&)> imageUrl = {});
  QStringList rowTitles() const;
  const QStringList& chipLabels() const { return chips_; }
  int scrollOffset() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QStringList rows_;
  QStringList chips_;
  QScrollArea* scroll_ = nullptr;
  QWidget* close_ = nullptr;
};

toolkit::Route* showPlexItemDetailsDialog(toolkit::WindowContext& context, const plex::PlexItem& item,
                                          const std::optional<QString>& imageUrl,
                                          std::function<void(bool resume)> play);
toolkit::Route* showPlexChildrenDialog(toolkit::WindowContext& context, const plex::PlexItem& parent,
                                       const QList<plex::PlexItem>& children,
                                       std::function<void(const plex::PlexItem&)> select,
                                       std::function<std::optional<QString>(const plex::PlexItem&)> imageUrl = {});

}  // namespace app
