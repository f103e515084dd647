#pragma once
// The fonts of the UI: Roboto for text and the Material Design icon font,
// whose icons are drawn by code point (for example 0xe02c "movie"). Both come
// from Debian's font packages; the icon font is added to the application's
// fonts on first use (process-wide, as Qt's font database is). When the icon
// font file is missing the icons draw nothing and `iconFontAvailable` says so.
//
// Text from playlists carries symbols Roboto has no glyph for (a channel
// called "Kanali 7 Ⓢ"); the text font names DejaVu Sans and then Symbola
// after Roboto, so Qt draws those characters from the first that has them
// instead of a box, and Roboto draws everything it can. GUI-thread only.

#include <QFont>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;
class QColor;

namespace toolkit {

namespace icons {
inline constexpr char32_t kMovie = 0xe02c;
inline constexpr char32_t kArrowBack = 0xe5c4;
inline constexpr char32_t kSortByAlpha = 0xe053;
inline constexpr char32_t kUpdate = 0xe923;
inline constexpr char32_t kSearch = 0xe8b6;
inline constexpr char32_t kSettings = 0xe8b8;
inline constexpr char32_t kHistory = 0xe889;
inline constexpr char32_t kDownload = 0xf090;
}  // namespace icons

// Roboto, then the fallback faces, in this order.
QStringList textFontFamilies();
QFont textFont(int pixel_size, QFont::Weight weight = QFont::Normal);
QFont iconFont(int pixel_size);
bool iconFontAvailable();
QString iconText(char32_t code_point);
// Draws the icon centred in `rect`.
void paintIcon(QPainter& painter, const QRectF& rect, char32_t code_point, const QColor& color, int pixel_size);

}  // namespace toolkit
