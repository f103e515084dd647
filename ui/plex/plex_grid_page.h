#pragma once
// The Plex library grid ("/plex/<server>/<section>/<sort>"): one library
// section of a linked server as poster tiles on the toolkit's PosterGrid,
// sorted one of seven ways and loaded 50 items a page from the server as the
// user moves towards the end. The tiles' focus is the grid's node plus its
// current tile (no node per item). Select opens the item's details dialog
// (playable items) or its children (shows, seasons, collections); Play
// plans the item and starts it through PlexPlaybackController, and the page
// closes once the player has it, so that the video shows.
//
// "Continue Watching" shows only items with a view offset (paging still
// follows the server's offsets); "By Genre" shows "No genres available".
// Posters come from the window's ImageCache, decoded at tile size, a few
// loads at a time; image URLs carry the token only towards the server's own
// scheme, host and port.
//
// Owns its nodes and scroll controller; shares the PlexService with the
// tracker once something plays, and disposes it when it closes unless the
// tracker still reports through it. GUI thread only.
#include <memory>
#include <optional>
#include <set>

#include <QJsonObject>
#include <QList>
#include <QString>

#include "focus/focus_node.h"
#include "lists/poster_grid.h"
#include "lists/scroll_controller.h"
#include "models/plex_item.h"
#include "plex/plex_item_opener.h"
#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app {

class PlexService;

enum class PlexSortType { all, recentlyAdded, inProgress, byYear, byGenre, byRating, alphabetical };

struct PlexGridRequest {
  QString sectionTitle;
  QString sortKey;
  std::shared_ptr<PlexService> service;
  plex::PlexServer server;  // reduced to the chosen connection
  QString sectionId;
  QString providerName;
};

PlexSortType plexSortTypeOf(const QString& sortKey);
QString plexSortTitle(const QString& sortKey);
// The filters sent with every page: one "sort" entry (none for byGenre).
QJsonObject plexGridFilters(PlexSortType type);
// floor(width / 250), at least 2 and at most 6.
int plexGridColumns(double availableWidth);
// The poster URL of an item on its server; the token only when the URL's
// scheme, host and port are the server's base's.
std::optional<QString> plexImageUrl(const plex::PlexItem& item, const std::optional<QString>& token);

class PlexGridScaffold : public toolkit::View {
  Q_OBJECT
 public:
  static constexpr int kPageSize = 50;

  PlexGridScaffold(toolkit::WindowContext& context, PlexGridRequest request, QWidget* parent = nullptr);
  ~PlexGridScaffold() override;

  static QString routeName(const PlexGridRequest& request);

  const QList<plex::PlexItem>& items() const { return items_; }
  bool isLoading() const { return loading_; }
  bool hasMore() const { return hasMore_; }
  int64_t offset() const { return offset_; }
  const std::optional<QString>& error() const { return error_; }
  int requestedPages() const { return requestedPages_; }
  toolkit::PosterGrid* grid() const { return grid_; }
  toolkit::FocusNode* tileNode() const { return tileNode_; }
  // What the body shows instead of tiles ("No genres available", …), if anything.
  QString bodyText() const;

  void loadItems();
  // The error view's "Retry": from the first page again.
  void retry();
  QWidget* retryButton() const { return retryButton_; }
  void openDetails(const plex::PlexItem& item);
  void playItem(const plex::PlexItem& item, bool resume);

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  toolkit::KeyResult pageKey(const toolkit::KeyEvent& event);
  toolkit::KeyResult tileKey(const toolkit::KeyEvent& event);
  PlexOpenOptions openOptions();
  void maybeLoadMore();
  void paintTile(QPainter& painter, const QRectF& rect, int index, bool current);
  void pumpImages();
  void close();
  bool holdsFocus() const;
  QSize decodeSize() const;

  toolkit::WindowContext& context_;
  PlexGridRequest request_;
  PlexSortType sortType_;
  std::unique_ptr<toolkit::ScrollController> scroll_;
  toolkit::PosterGrid* grid_ = nullptr;
  toolkit::FocusScope* pageNode_ = nullptr;
  toolkit::FocusNode* tileNode_ = nullptr;
  QWidget* retryButton_ = nullptr;
  QList<plex::PlexItem> items_;
  bool loading_ = true;
  bool hasMore_ = false;
  int64_t offset_ = 0;
  std::optional<QString> error_;
  int requestedPages_ = 0;
  std::optional<QString> token_;
  std::set<QString> imagesInFlight_;
  std::set<QString> imagesFailed_;
};

}  // namespace app
