/*
 * Turns a markdown-like text into a column of widgets, one block for each line. parseLine() sorts
 * a line into heading, image or paragraph; the constructor then builds a NetworkImage or a
 * rich-text QLabel for it, the label's text coming from inlineRichText(). A click on an anchor
 * comes back through the label's linkActivated signal to activateLink(), which asks mayOpenLink()
 * before it calls openUrl.
 */
#include "minidoc/mini_doc.h"

#include <QDesktopServices>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "theme/fonts.h"
#include "widgets/network_image.h"
#include "window_context/window_context.h"

namespace app {

namespace {

const QRegularExpression& linkRe() {
  static const QRegularExpression re(R"(\[([^\]]+)\]\(([^)]+)\))");
  return re;
}
const QRegularExpression& imageRe() {
  static const QRegularExpression re(R"(!\[([^\]]*)\]\(([^)]+)\))");
  return re;
}
// Matching an image as a whole token keeps the "!" with its brackets; with the link branch alone,
// "![a](u)" would give a stray "!" and an anchor.
const QRegularExpression& tokenRe() {
  static const QRegularExpression re(R"((!\[[^\]]*\]\([^)]+\)|\[[^\]]+\]\([^)]+\)))");
  return re;
}

}  // namespace

_Block parseLine(const QString& line) {
  const QString trimmed = line.trimmed();
  if (trimmed.startsWith(QLatin1String("# "))) return _Block::heading(trimmed.mid(2), 1);
  if (trimmed.startsWith(QLatin1String("## "))) return _Block::heading(trimmed.mid(3), 2);
  QList<QRegularExpressionMatch> images;
  for (auto it = imageRe().globalMatch(trimmed); it.hasNext();) images << it.next();
  // The image must cover the whole trimmed line: in "see ![logo](u)" the match starts at 4, so the
  // line stays a paragraph.
  if (images.size() == 1 && images.front().capturedStart() == 0 && images.front().capturedLength() == trimmed.size()) {
    return _Block::image(images.front().captured(2), images.front().captured(1));
  }
  // Passes the untrimmed line, so a paragraph keeps its outer blanks.
  return _Block::paragraph(line);
}

QString inlineRichText(const QString& text) {
  QString out;
  qsizetype at = 0;
  // `at` is the end of the last token. For "a [b](u) c" the loop emits "a " and the anchor, then
  // leaves `at` at 8 for the tail " c".
  for (auto it = tokenRe().globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch token = it.next();
    out += text.mid(at, token.capturedStart() - at).toHtmlEscaped();
    const QString piece = token.captured(0);
    const QRegularExpressionMatch image = imageRe().match(piece);
    if (image.hasMatch() && image.capturedStart() == 0) {
      out += "[" + image.captured(1).toHtmlEscaped() + "]";
    } else {
      const QRegularExpressionMatch link = linkRe().match(piece);
      // The two-argument arg() fills both places in one pass; chained calls would take the "%2" in
      // a URL such as "a%2Fb" for a place marker. Escaping the quotes keeps the URL inside its
      // attribute.
      out += QStringLiteral("<a href=\"%1\" style=\"color:#1e88e5; text-decoration:underline;\">%2</a>")
                 .arg(link.captured(2).toHtmlEscaped(), link.captured(1).toHtmlEscaped());
    }
    at = token.capturedEnd();
  }
  out += text.mid(at).toHtmlEscaped();
  return out;
}

bool mayOpenLink(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  if (!parsed.isValid()) return false;
  const QString scheme = parsed.scheme().toLower();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
}

MiniDoc::MiniDoc(toolkit::WindowContext& context, const QString& text, int baseSize, QWidget* parent)
    : QWidget(parent) {
  setObjectName("MiniDoc");
  openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const int size = baseSize > 0 ? baseSize : 14;
  for (const QString& line : text.split('\n')) {
    const _Block block = parseLine(line);
    if (block.type == _BlockType::image) {
      column->addSpacing(8);
      auto* image = new NetworkImage(context.images(), block.url, QSize(480, 240), QSize(), [url = block.url] {
        auto* failed = new QLabel(" image failed: " + url);
        failed->setMinimumHeight(80);
        return static_cast<QWidget*>(failed);
      });
      if (!block.alt.isEmpty()) image->setAccessibleName(block.alt);
      column->addWidget(image, 0, Qt::AlignLeft);
      column->addSpacing(8);
      continue;
    }
    auto* label = new QLabel(this);
    label->setWordWrap(true);
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet("color: black;");
    if (block.type == _BlockType::paragraph) {
      label->setFont(toolkit::textFont(size));
      label->setText(inlineRichText(block.text));
    } else {
      const bool top = block.type == _BlockType::h1;
      // The cast drops the fraction: base 14 gives 22 for level 1 (22.4) and 18 for level 2
      // (18.9).
      label->setFont(toolkit::textFont(static_cast<int>(size * (top ? 1.6 : 1.35)), top ? QFont::ExtraBold : QFont::Bold));
      label->setText(inlineRichText(block.text));
      column->addSpacing(top ? 8 : 6);
    }
    connect(label, &QLabel::linkActivated, this, [this](const QString& url) { activateLink(url); });
    column->addWidget(label);
    if (block.type != _BlockType::paragraph) column->addSpacing(4);
  }
}

void MiniDoc::activateLink(const QString& url) {
  // Calling an empty std::function would throw, hence the second test.
  if (!mayOpenLink(url) || !openUrl) return;
  openUrl(QUrl(url));
}

}  // namespace app
