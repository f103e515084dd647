#pragma once
// A small markdown viewer: each line is a level-1 heading ("# "), a level-2
// heading ("## "), an image standing alone ("![alt](url)") or a paragraph
// whose links ("[text](url)") and inline images are drawn in the text.
// Only http and https links open (in the system's browser); any other
// scheme, or a URL that does not parse, shows as a link and does nothing.
// GUI thread only; the viewer owns its blocks.
#include <functional>

#include <QString>
#include <QUrl>
#include <QWidget>

namespace toolkit {
class WindowContext;
}

namespace app {

enum class _BlockType { h1, h2, image, paragraph };

struct _Block {
  _BlockType type = _BlockType::paragraph;
  QString text;  // headings and paragraphs
  QString url;   // images
  QString alt;   // images

  static _Block paragraph(const QString& text) { return {_BlockType::paragraph, text, {}, {}}; }
  static _Block image(const QString& url, const QString& alt) { return {_BlockType::image, {}, url, alt}; }
  static _Block heading(const QString& text, int level) {
    return {level == 1 ? _BlockType::h1 : _BlockType::h2, text, {}, {}};
  }
  bool operator==(const _Block&) const = default;
};

// One line as a block.
_Block parseLine(const QString& line);
// A paragraph's text as rich text: plain text escaped, links as anchors,
// inline images as their alternative text in brackets.
QString inlineRichText(const QString& text);
// Whether a link's URL may be opened: it parses and is http or https.
bool mayOpenLink(const QString& url);

class MiniDoc : public QWidget {
  Q_OBJECT
 public:
  MiniDoc(toolkit::WindowContext& context, const QString& text, int baseSize = 14, QWidget* parent = nullptr);

  // Opens a link; by default the system's browser. Only http(s) links reach it.
  std::function<void(const QUrl&)> openUrl;
  // What a click on a link does.
  void activateLink(const QString& url);
};

}  // namespace app
