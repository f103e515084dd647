#pragma once
// Image widgets for an image address: URLs through the window's image cache
// and inline base64 ("data:") images. GUI thread only; the caller owns the
// widget (or its parent does).
#include <functional>

#include <QString>
#include <QWidget>

namespace toolkit {
class WindowContext;
}

namespace app {

// Empty URL: an empty box; "data:": `dataBase64Image`; http(s) in any case:
// the window's image cache (with `fallback` shown while loading and on
// error, when given); anything else: a grey movie icon half the smaller side.
QWidget* getCachedImage(toolkit::WindowContext& context, const QString& url, int width, int height,
                        std::function<QWidget*()> fallback = {}, QWidget* parent = nullptr);
QWidget* dataBase64Image(const QString& url, int width, int height, QWidget* parent = nullptr);
// The payload after the last ",", padded with "=" to a multiple of four.
QString base64Payload(const QString& dataUrl);

}  // namespace app
