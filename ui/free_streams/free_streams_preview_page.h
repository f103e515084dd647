#pragma once
// The preview of one community playlist: the save card on top, the
// playlist's channels below, and while a channel plays an overlay over a
// transparent page so that the video behind the UI is seen.
//
// The playlist is fetched through the UI's HTTP client (a non-2xx answer
// is an error, "HTTP <code>") and parsed off the GUI thread by the core's
// M3U parser. Channels play through the window's launch path, and only
// over network schemes (isPlayableStreamUrl). The save card stores the
// playlist as an M3U provider (web addresses only); the route's result is
// true once it was saved. A failed store leaves the page open with its
// error. GUI thread only; the WindowContext must outlive the page.
#include <optional>

#include <QList>
#include <QPointer>
#include <QWidget>

#include "clock/clock.h"
#include "focus/key_event.h"
#include "free_streams/free_streams_repository.h"
#include "zenthra/m3u_entry.h"

class QLabel;

namespace toolkit {
class FocusNode;
class PositionedList;
class ScrollController;
class WindowContext;
}  // namespace toolkit

namespace app::free_streams {

class FreeStreamsPreviewPage : public QWidget {
  Q_OBJECT
 public:
  FreeStreamsPreviewPage(toolkit::WindowContext& context, PlaylistView view, QWidget* parent = nullptr);
  ~FreeStreamsPreviewPage() override;

  // For tests.
  bool loaded() const { return entries_.has_value(); }
  const QList<zenthra::M3uEntry>& entries() const { return *entries_; }
  QString errorText() const { return error_; }
  int selectedIndex() const { return selected_; }
  bool saveCardFocused() const { return save_focused_; }
  bool saveCloseSelected() const { return close_selected_; }
  bool overlayShown() const { return overlay_ != nullptr; }
  bool overlayCardVisible() const;
  bool saving() const { return saving_; }
  QString saveCardTitle() const;
  QString saveButtonText() const;
  // Row text: the name (or "Channel n") and the group (or "Uncategorized").
  QString rowText(int index) const;
  toolkit::PositionedList* list() const { return list_; }

 private:
  toolkit::KeyResult onKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult onCardKey(const toolkit::KeyEvent& event);
  void loadChannels();
  void showChannels();
  void showError(const QString& detail);
  void scrollToSelected();
  void playEntry(int index);
  void showOverlay(const zenthra::M3uEntry& entry, const QString& url);
  void closeOverlay();
  void savePlaylist();
  void finishSave(const QString& name, bool closeWithTrue, const QString& failure);
  void updateCard();
  void closePage(const QVariant& result = {});
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  toolkit::WindowContext& context_;
  PlaylistView view_;
  toolkit::FocusNode* node_ = nullptr;
  toolkit::FocusNode* card_node_ = nullptr;
  QWidget* body_ = nullptr;
  QWidget* card_ = nullptr;
  QLabel* card_title_ = nullptr;
  QLabel* card_saved_as_ = nullptr;
  QLabel* save_button_ = nullptr;
  QLabel* close_button_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* detail_ = nullptr;
  toolkit::ScrollController* scroll_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
  QPointer<QWidget> overlay_;
  QLabel* overlay_card_ = nullptr;
  toolkit::Timer hide_timer_;
  std::optional<QList<zenthra::M3uEntry>> entries_;
  QString error_;
  int selected_ = 0;
  bool save_focused_ = false;
  bool close_selected_ = false;
  bool saving_ = false;
};

}  // namespace app::free_streams
