#pragma once
// The channels of one live category, each to hide or show; pushed by the
// category filter dialog over its working map of hidden channels (provider
// category id -> stream ids), which this page edits in place after every
// toggle. Nothing is written to the catalogue here: the dialog saves or
// discards. The route's result is true when a channel was toggled.
//
// Keys, on key-down only: up and down move the selection (held keys act
// once), the select set toggles the selected channel, back closes. Only the
// first 1000 channels of a category are listed. GUI thread only; the map
// is shared with the dialog, which outlives the page.
#include <memory>

#include <QList>
#include <QMap>
#include <QString>

#include "view/view.h"

namespace toolkit {
class FocusNode;
class PositionedList;
class ScrollController;
class WindowContext;
}  // namespace toolkit

namespace app {

using HiddenChannelMap = QMap<QString, QList<qint64>>;

struct FilterChannelRow {
  QString name;
  qint64 streamId = 0;
};

class ChannelFilterPage : public toolkit::View {
  Q_OBJECT
 public:
  ChannelFilterPage(toolkit::WindowContext& context, QString providerCategoryId, QString categoryName,
                    qint64 categoryId, qint64 channelCount, std::shared_ptr<HiddenChannelMap> hiddenChannels,
                    QWidget* parent = nullptr);

  const QList<FilterChannelRow>& channels() const { return channels_; }
  int selectedIndex() const { return selected_; }
  bool changed() const { return changed_; }
  bool loaded() const { return loaded_; }
  toolkit::FocusNode* listNode() const { return node_; }
  // Pops the page's route with the changed flag (also what a pop attempt does).
  void closePage();

 protected:
  void rebuild() override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _loadChannelsAndFocus();
  void _toggleChannelVisibility(int index);
  void moveSelection(int step);

  toolkit::WindowContext& context_;
  QString provider_category_id_;
  QString category_name_;
  qint64 category_id_;
  qint64 channel_count_;
  std::shared_ptr<HiddenChannelMap> hidden_;
  QList<qint64> hidden_ids_;
  QList<FilterChannelRow> channels_;
  bool changed_ = false;
  bool loaded_ = false;
  int selected_ = 0;
  toolkit::FocusNode* node_ = nullptr;
  toolkit::ScrollController* scroll_ = nullptr;
  toolkit::PositionedList* list_ = nullptr;
};

}  // namespace app
