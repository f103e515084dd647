#pragma once
// The free-streams page (route "/free_streams"): the recommended playlists,
// then each language section, in one list moved by the arrow keys, with the
// notice button and the close control on the first header. Select opens a
// playlist's preview (free_streams_preview_page.h); when the preview saved
// the playlist the page redraws, so that every tile of its address shows
// "Saved".
//
// The catalogue is loaded once per page, in the window's locale. The page's
// keys are handled by its own focus node on the page's window. GUI thread
// only; the WindowContext must outlive the page.
#include <optional>

#include <QUrl>
#include <QWidget>

#include "focus/key_event.h"
#include "free_streams/free_streams_repository.h"

namespace toolkit {
class FocusNode;
class PositionedList;
class ScrollController;
class WindowContext;
}  // namespace toolkit

class QLabel;

namespace app {

inline const QString kFreeStreamsRoute = QStringLiteral("/free_streams");

// Registers "/free_streams" on the window's navigator.
void registerFreeStreamsPages(toolkit::WindowContext& context);

namespace free_streams {

// How the page opens the notice about copyrighted streams (a page shipped
// with the program); null `open`: the system's browser.
struct FreeStreamsLinks {
  std::function<bool(const QUrl& url)> open;
};
// The notice file beside the program.
QUrl copyrightNoticeUrl();

class FreeStreamsPage : public QWidget {
  Q_OBJECT
 public:
  explicit FreeStreamsPage(toolkit::WindowContext& context, QWidget* parent = nullptr);
  ~FreeStreamsPage() override;

  // For tests: the state of the selection and what the list shows.
  int selectedIndex() const { return selected_; }
  bool headerFocused() const { return header_focused_; }
  bool closeSelected() const { return close_selected_; }
  const QList<PlaylistView>& flatPlaylists() const { return flat_; }
  bool loaded() const { return result_.has_value(); }
  QString errorText() const;
  // The text of every row (headers, tiles with their " [Saved]" badge).
  QStringList rowTexts() const;
  toolkit::PositionedList* list() const { return list_; }

 private:
  struct Row {
    int kind = 0;  // 0 header, 1 tile, 2 gap
    QString title, subtitle;
    bool controls = false;
    int playlist = -1;
  };
  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  void showResult();
  void showError(const QString& detail);
  void rebuildRows();
  void paintRow(QPainter& painter, const QRect& rect, int index);
  void scrollToSelected();
  void openPreview(int index);
  void activateCopyrightButton();
  void closePage();
  QRect noticeRect(const QRect& row) const;
  QRect closeRect(const QRect& row) const;
  bool eventFilter(QObject* watched, QEvent* event) override;

  toolkit::WindowContext& context_;
  toolkit::FocusNode* node_ = nullptr;
  toolkit::ScrollController* scroll_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* detail_ = nullptr;
  std::optional<FreeStreamsResult> result_;
  QString error_;
  QList<PlaylistView> flat_;
  std::vector<Row> rows_;
  std::vector<int> tile_rows_;  // row index of each playlist
  int selected_ = 0;
  bool header_focused_ = false;
  bool close_selected_ = false;
};

}  // namespace free_streams
}  // namespace app
