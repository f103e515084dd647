#pragma once
// The log path of the home shell and its helpers, one per window
// (`WindowContext::service<ShellLog>()`).
//
// Every line carries the call it stands for (debug, info, warning, error,
// navigation, focus, player) and a context tag ("INIT", "UI", "LIFECYCLE",
// "NAV", "VLC"; empty for none). Lines go to the application's logger
// (logD, logI, logNav, ...); tests set a sink to read what the shell said
// instead. GUI-thread only.
#include <functional>

#include <QString>

namespace app {

enum class LogKind { Debug, Info, Warning, Error, Nav, Focus, Vlc };

class ShellLog {
 public:
  using Sink = std::function<void(LogKind kind, const QString& context, const QString& text)>;

  void setSink(Sink sink) { sink_ = std::move(sink); }
  void write(LogKind kind, const QString& text, const QString& context = {}) const;

  void d(const QString& text) const { write(LogKind::Debug, text); }
  void i(const QString& text, const QString& context = {}) const { write(LogKind::Info, text, context); }
  void w(const QString& text, const QString& context = {}) const { write(LogKind::Warning, text, context); }
  void e(const QString& text, const QString& context = {}) const { write(LogKind::Error, text, context); }
  void nav(const QString& text) const { write(LogKind::Nav, text); }
  void focus(const QString& text) const { write(LogKind::Focus, text); }
  void vlc(const QString& text) const { write(LogKind::Vlc, text); }

 private:
  Sink sink_;
};

}  // namespace app
