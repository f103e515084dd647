#pragma once
// One provider's categories of every kind (live, movies, series) to hide or
// show, and through the channel filter page the channels inside each live
// one; a page that looks like a dialog.
// Edits stay pending in the dialog until the user leaves it and saves.
//
// Saving re-reads the provider's filters from the core, applies only this
// dialog's difference (what the user hid and showed since it opened) to
// them and sends the whole lists in one PUT, which the core applies
// atomically; then it announces both catalogue updates and closes. A failed
// read or a refused PUT toasts and keeps the dialog open with its edits,
// so nothing is reported as saved that was not.
//
// Categories are hidden by name (the catalogue applies the name to the
// provider's live, VOD and series categories), channels by their category's
// provider id and stream id. GUI thread only; the page owns its state.
#include <memory>

#include <QList>
#include <QStringList>

#include "filters/channel_filter_page.h"
#include "future/future.h"
#include "records/catalog_summaries.h"
#include "records/content_type.h"
#include "view/view.h"

class QPushButton;

namespace toolkit {
class FocusNode;
class PositionedList;
class Route;
class ScrollController;
class WindowContext;
}  // namespace toolkit

namespace app {

inline const QString kFilterDialogRoute = QStringLiteral("/filter_dialog");

class FilterDialog : public toolkit::View {
  Q_OBJECT
 public:
  FilterDialog(toolkit::WindowContext& context, QString providerName, QWidget* parent = nullptr);

  // Pushes the dialog for `providerName`; every pop attempt runs its back handling.
  static toolkit::Route* open(toolkit::WindowContext& context, const QString& providerName);

  const QList<catalog::CategorySummaryDto>& categories() const { return categories_; }
  const QList<catalog::ContentType>& kinds() const { return kinds_; }
  const QStringList& hiddenCategories() const { return hidden_categories_; }
  const HiddenChannelMap& hiddenChannels() const { return *hidden_channels_; }
  bool hasChanges() const { return has_changes_; }
  bool loaded() const { return loaded_; }
  int selectedIndex() const { return selected_; }
  // The row's subtitle ("12 channels", "9 of 12 channels visible").
  QString rowSubtitle(int index) const;
  toolkit::FocusNode* listNode() const { return list_node_; }
  toolkit::FocusNode* closeNode() const { return close_node_; }

  void _handleBackPressed();

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct _CategoryRowData {
    qint64 id;
    QString name;
    QString providerCategoryId;
    qint64 channelCount;
    bool visible;
    qint64 hiddenChannelCount;
  };
  _CategoryRowData rowData(int index) const;
  void _loadFiltersAndFocus();
  void _toggleCategoryVisibility(int index);
  void _openChannelFilter(int index);
  void _revertChanges();
  toolkit::Future<bool> _commitChanges();
  void moveSelection(int step);
  void closeDialog();
  toolkit::Future<QString> confirm(const QString& title, const QString& text,
                                   const std::vector<std::pair<QString, QString>>& buttons);

  toolkit::WindowContext& context_;
  QString provider_;
  QList<catalog::CategorySummaryDto> categories_;
  QList<catalog::ContentType> kinds_;  // the kind of each of categories_
  QStringList hidden_categories_;
  std::shared_ptr<HiddenChannelMap> hidden_channels_ = std::make_shared<HiddenChannelMap>();
  QStringList loaded_categories_;
  HiddenChannelMap loaded_channels_;
  bool has_changes_ = false;
  bool loaded_ = false;
  bool busy_ = false;
  int selected_ = 0;
  QWidget* box_ = nullptr;
  toolkit::ScrollController* scroll_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
  toolkit::FocusNode* list_node_ = nullptr;
  QPushButton* close_ = nullptr;
  toolkit::FocusNode* close_node_ = nullptr;
};

}  // namespace app
