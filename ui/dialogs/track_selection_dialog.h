#pragma once
// The two track dialogs of the playback sheets, one painted list of 60 px
// rows each: `AudioSelectionDialog` (the audio tracks of `tracksInfo`,
// opened on the track in use, which its filled mark shows) and
// `CCSelectionDialog` (row 0 "Turn off subtitles", then the subtitle
// tracks). Arrows move the highlight (the list scrolls to centre it over
// 200 ms, ease-out, on the window's clock), a select
// key chooses, back or backspace closes; a choice goes to the window's
// channel client (nothing when there is none) and closes the dialog.
//
// The lists are read from the window's `tracksInfo` once, when the dialog
// opens. Each dialog is a modal dialog route that owns it. GUI thread only.
#include <QString>
#include <QVariantList>
#include <QWidget>

namespace toolkit {
class FocusNode;
class ScrollController;
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

class TrackSelectionDialog : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { audio, subtitles };
  static constexpr int kRowHeight = 60;
  static constexpr int kMaxWidth = 500;

  TrackSelectionDialog(toolkit::WindowContext& context, Kind kind);

  Kind kind() const { return kind_; }
  int highlighted() const { return highlighted_; }
  // The audio row marked as the track in use; -1 for none.
  int chosen() const { return chosen_; }
  int rowCount() const;
  QString rowText(int row) const;
  const QVariantList& tracks() const { return tracks_; }
  // Where the list is now, and where the running scroll ends.
  int scrollOffset() const;
  int scrollTarget() const { return target_; }
  static constexpr int kScrollMillis = 200;
  toolkit::FocusNode* focusNode() const { return node_; }

  void choose(int row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:
  QSize sizeHint() const override;

 private:
  void move(int delta);
  int listTop() const;
  int viewportHeight() const;
  void close();
  int chosenAudioRow() const;

  toolkit::WindowContext& context_;
  Kind kind_;
  QVariantList tracks_;
  QString preference_;
  int highlighted_ = 0;
  int chosen_ = -1;
  int target_ = 0;
  toolkit::ScrollController* scroll_ = nullptr;  // a child: released with the dialog
  toolkit::FocusNode* node_ = nullptr;
};

toolkit::Route* openAudioSelectionDialog(toolkit::WindowContext& context);
toolkit::Route* openCCSelectionDialog(toolkit::WindowContext& context);

}  // namespace app
