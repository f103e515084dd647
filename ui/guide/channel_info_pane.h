#pragma once
// The information pane beside the guide's video preview: the focused
// channel's logo, the title of the programme at the grid's left edge, and
// its description with its local start and end (the program's clock). It follows the
// guide's focus model; each change starts a refresh, and a refresh's answer
// is applied only while the pane still describes the channel and offset it
// asked for and is its latest question, so a slow answer never shows the
// previous channel or the grid before a half hour. Provider
// texts are painted as plain text. Takes no keys. The focus model and the
// pane notifier must outlive the pane. GUI-thread only.
#include <QImage>
#include <QMetaObject>
#include <QSizeF>
#include <QString>

#include "view/view.h"

namespace toolkit {
class WindowContext;
}

namespace app::catalog {
struct XChannel;
}

namespace app::guide {

class ChannelInfoPaneUpdate;
class ListFocusModel;

class ChannelInfoPane : public toolkit::View {
  Q_OBJECT
 public:
  struct Inputs {
    QString initialChannelId;
    QSizeF size;  // the guide's full size
    ListFocusModel* focusModel = nullptr;
    ChannelInfoPaneUpdate* paneUpdate = nullptr;
    bool compact = false;
  };

  ChannelInfoPane(toolkit::WindowContext& context, Inputs inputs, QWidget* parent = nullptr);
  ~ChannelInfoPane() override;
  void setInputs(Inputs inputs);
  // Asks again for the present channel and offset (the grid start moved).
  void refresh();
  // The guide has indexed more channels: a channel the pane could not
  // resolve yet (its page was still on the way) is asked for now.
  void channelsIndexed();

  const QString& title() const { return title_; }
  const QString& details() const { return details_; }
  const QString& currentChannelId() const { return current_; }
  bool hasLogo() const { return has_logo_; }
  // The pane's width for the guide's size: what the preview leaves.
  static double paneWidth(const QSizeF& size, bool compact, double aspectRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void channelInfoPaneListener();
  void updateListener();
  void updateChannelInformation(const catalog::XChannel& channel, int offset);

  toolkit::WindowContext& context_;
  Inputs inputs_;
  QString title_;
  QString details_;
  bool has_logo_ = false;
  QString logo_url_;
  int offset_ = 0;
  QString current_;
  quint64 asked_serial_ = 0;  // the latest question; only its answer is shown
  bool unresolved_ = false;   // the current channel was not among the guide's channels yet
  QMetaObject::Connection focus_connection_;
  QMetaObject::Connection update_connection_;
};

}  // namespace app::guide
