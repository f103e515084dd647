/*
 * Wraps the window's real guide in the element the browse drawer expects and connects the two
 * sides. `useEmbeddedGuide` replaces the drawer's guide factory and fills two guide ports, so the
 * drawer creates guides through the environment and the guide reports channel starts back through
 * it.
 */
#include "browse/embedded_guide.h"

#include <QVBoxLayout>

#include "guide/guide.h"
#include "guide/guide_window_state.h"
#include "window_context/window_context.h"

namespace app::browse {

namespace {

class EmbeddedGuide final : public BrowseGuideView {
 public:
  EmbeddedGuide(toolkit::WindowContext& context, const GuideParams& params) : BrowseGuideView(params) {
    // The guide has its own parameter type, filled field by field, so a parameter added to the
    // drawer's type reaches the guide only if it is copied here too.
    guide::GuideParams wanted;
    wanted.providerName = params.providerName;
    wanted.providerCategoryId = params.providerCategoryId;
    wanted.categoryId = params.categoryId;
    wanted.initialStreamId = params.initialStreamId;
    wanted.interactive = params.interactive;
    wanted.embedded = params.embedded;
    wanted.compactHeader = params.compactHeader;
    wanted.onExitToList = params.onExitToList;
    wanted.onClose = params.onClose;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* guide = new guide::Guide(context, std::move(wanted), this);
    layout->addWidget(guide);
    // The drawer's panel node has the focus; a collapsed guide takes no keys.
    keyHandler = [guide, interactive = params.interactive](const toolkit::KeyEvent& event) {
      // `interactive` is captured when the element is built; switching between collapsed and
      // expanded keys therefore takes a new element.
      if (event.phase == toolkit::KeyPhase::Up || !interactive) return toolkit::KeyResult::Ignored;
      return guide->handleKeyboard(event);
    };
  }
};

}  // namespace

void useEmbeddedGuide(toolkit::WindowContext& context) {
  // The lambdas outlive this call, so they capture the window's address by value; the context must
  // outlive them.
  toolkit::WindowContext* window = &context;
  BrowseEnvironment& browse = context.service<BrowseEnvironment>();
  browse.makeGuide = [window](const GuideParams& params) -> BrowseGuideView* {
    return new EmbeddedGuide(*window, params);
  };
  guide::GuidePorts& ports = guide::GuideWindowState::of(context).ports;
  ports.launchVideo = [window](const QString& provider, const catalog::XChannel& channel, const QString& category) {
    BrowseEnvironment& env = window->service<BrowseEnvironment>();
    // Read at each start, so a `launchVideo` set after this call is used as well; while it is
    // empty, nothing plays.
    if (env.launchVideo) env.launchVideo(provider, channel, category);
  };
  ports.setRestoreGuideExpanded = [window](bool expanded) {
    window->service<BrowseEnvironment>().restoreGuideExpanded = expanded;
  };
}

}  // namespace app::browse
