#pragma once
// The plain list the screen benchmarks measure themselves against: a
// toolkit FixedExtentList of fixed-height rows painted as one fill and one
// line of text, in a window of its own with a FocusManager, whose Down key
// moves the highlight one row and scrolls it into place. A frame is the key
// (sent by the caller) plus a synchronous repaint of the list.
//
// The clock must outlive the baseline. GUI-thread only.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>

#include "animation/animation_switch.h"
#include "focus/focus_manager.h"
#include "focus/focus_node.h"
#include "lists/fixed_extent_list.h"
#include "lists/scroll_controller.h"

namespace bench {

struct BareListOptions {
  int rows = 1000;
  int rowHeight = 58;
  QSize window{1280, 720};
  QRect listGeometry{0, 0, 1280, 720};
  QColor highlight{0xFF1976D2};
  int textLeft = 12;
  // The row's text; "Channel <index>" when empty.
  std::function<QString(int)> label;
  // How the highlighted row is kept in view: at 30% of the list's height,
  // or in its middle snapped to whole rows.
  enum class Follow { AtThird, MiddleOnWholeRows } follow = Follow::AtThird;
};

class BareListBaseline {
 public:
  BareListBaseline(toolkit::Clock& clock, BareListOptions options)
      : options_(std::move(options)), animations_(false), controller_(clock, animations_) {
    window_.resize(options_.window);
    list_ = new toolkit::FixedExtentList(&controller_, options_.rowHeight, &window_);
    list_->setGeometry(options_.listGeometry);
    focus_ = std::make_unique<toolkit::FocusManager>(&window_);
    list_->setItemCount(options_.rows);
    list_->setRowPainter([this](QPainter& painter, const QRect& rect, int index) {
      if (index == selected_) painter.fillRect(rect, options_.highlight);
      painter.setPen(Qt::white);
      painter.drawText(rect.adjusted(options_.textLeft, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       options_.label ? options_.label(index) : QStringLiteral("Channel %1").arg(index));
    });
    node_ = new toolkit::FocusNode(list_, "list");
    node_->setOnKey([this](toolkit::FocusNode&, const toolkit::KeyEvent& event) {
      if (event.phase == toolkit::KeyPhase::Up || event.key != Qt::Key_Down) return toolkit::KeyResult::Ignored;
      selected_ = std::min(selected_ + 1, options_.rows - 1);
      const double h = options_.rowHeight;
      const double viewport = options_.listGeometry.height();
      if (options_.follow == BareListOptions::Follow::MiddleOnWholeRows) {
        controller_.jumpTo(std::round((selected_ * h - viewport / 2 + h / 2) / h) * h);
      } else {
        controller_.jumpTo(std::max(0.0, selected_ * h - viewport * 0.3));
      }
      list_->update();
      return toolkit::KeyResult::Handled;
    });
  }

  QWidget& window() { return window_; }
  toolkit::FixedExtentList& list() { return *list_; }
  int selected() const { return selected_; }

  // Shows the window and focuses the list.
  void show() {
    window_.show();
    activate();
  }
  void activate() {
    window_.activateWindow();
    node_->requestFocus();
  }
  void hide() { window_.hide(); }

  // `steps` frames, each `press()` then a synchronous repaint; milliseconds each.
  std::vector<double> frames(int steps, const std::function<void()>& press) {
    std::vector<double> out;
    out.reserve(steps);
    for (int i = 0; i < steps; ++i) {
      const auto start = std::chrono::steady_clock::now();
      press();
      list_->repaint();
      out.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return out;
  }

 private:
  BareListOptions options_;
  QWidget window_;
  toolkit::AnimationSwitch animations_;
  toolkit::ScrollController controller_;
  toolkit::FixedExtentList* list_ = nullptr;
  std::unique_ptr<toolkit::FocusManager> focus_;
  toolkit::FocusNode* node_ = nullptr;
  int selected_ = 0;
};

}  // namespace bench
