// The home shell's multiview layer: a key capture over the whole shell that
// hands every key to the multiview overlay while multiview is on.
#include "home/main_home_page.h"
#include "player_channel/player_channel.h"
#include "services/buffering_indicator_model.h"
#include "state/navigation_service.h"
#include "utils/logger.h"
#include "widgets/buffering_indicator.h"
#include "window_context/window_context.h"

namespace app {

void MyHomePage::enableMultiViewMode() {
  logI("[MV] enableMultiViewMode called");
  if (multi_view_on_) {
    addPostFrameCallback([this] {
      if (multi_view_overlay_ && multi_view_overlay_->focusNode) multi_view_overlay_->focusNode->requestFocus();
    });
    return;
  }
  closeBottomSheet();
  closeDrawers();
  // The spinner speaks of the single player; over the tiles it would show
  // their buffering and retries as if the whole picture had stalled.
  buffering_->hide();
  if (scaffold_node_->hasFocus()) scaffold_node_->unfocus();
  if (auto* primary = context_.focus().primaryFocus()) primary->unfocus();
  setState([this] {
    multi_view_on_ = true;
    multi_view_layer_ = new QWidget(this);
    multi_view_layer_->setObjectName("MVTopKeyCapture");
    multi_view_capture_node_ = new toolkit::FocusNode(multi_view_layer_, "MVTopKeyCapture");
    multi_view_capture_node_->setAutofocus(true);
    multi_view_capture_node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      if (multi_view_overlay_ && multi_view_overlay_->keyHandler) {
        try {
          multi_view_overlay_->keyHandler(event);
        } catch (...) {
        }
      }
      return toolkit::KeyResult::Handled;
    });
    multi_view_overlay_ = screens_.multiView(context_);
    multi_view_overlay_->setParent(multi_view_layer_);
    multi_view_layer_->show();
    multi_view_overlay_->show();
    layoutLayers();
  });
  logI("[MV] Overlay widget inserted into tree");
  if (ports_.host) {
    ports_.host->invoke(player_channel::method::kShowVexelView);
    ports_.host->invoke(player_channel::method::kEnableMultiView);
  }
  navigation_.setIsSubScreenActive(true);
  addPostFrameCallback([this] {
    logI("[MV] PostFrame in enableMultiViewMode");
    if (multi_view_overlay_ && multi_view_overlay_->focusNode) multi_view_overlay_->focusNode->requestFocus();
    if (multi_view_capture_node_) multi_view_capture_node_->requestFocus();
  });
}

void MyHomePage::disableMultiViewMode() {
  const bool wasOn = multi_view_on_;
  setState([this] {
    multi_view_on_ = false;
    if (multi_view_layer_) multi_view_layer_->deleteLater();
    multi_view_layer_ = nullptr;
    multi_view_capture_node_ = nullptr;
    multi_view_overlay_ = nullptr;
  });
  // What the tiles left in the spinner's state is not the lent player's:
  // the player's next events set it afresh.
  if (wasOn && context_.hasService<BufferingIndicatorModel>()) context_.service<BufferingIndicatorModel>().forceReset();
  buffering_->show();
  buffering_->raise();
  if (ports_.host) ports_.host->invoke(player_channel::method::kDisableMultiView);
  if (navigation_.isSubScreenActive()) navigation_.setIsSubScreenActive(false);
  scaffold_node_->requestFocus();
}

}  // namespace app
