/*
 * Joins a channel's name and its provider's with a middle dot, each part isolated so that its
 * writing direction does not reorder the other. The overloads that take a window context count the
 * configured providers and leave the provider out below two. The fitting function counts nothing:
 * its caller passes an empty provider, as `providerBesideName` returns, to get the name alone.
 */
#include "catalog/channel_provider_label.h"

#include <QFontMetrics>

#include "catalog/catalog_window.h"
#include "state/globals.h"
#include "utils/bidi_isolate.h"
#include "window_context/window_context.h"

namespace app::catalog {

namespace {

const QString kBetween = QStringLiteral(" \u00b7 ");

int providerCount(toolkit::WindowContext& context) {
  // A window without a catalogue counts as having no providers, so names are shown alone there.
  CatalogWindow* window = globals(context).catalog;
  return window ? static_cast<int>(window->service().providers().size()) : 0;
}

}  // namespace

QString channelNameWithProvider(const QString& name, const QString& provider, int providerCount) {
  if (providerCount < 2 || provider.isEmpty()) return name;
  return isolatedText(name) + kBetween + isolatedText(provider);
}

QString channelNameWithProvider(toolkit::WindowContext& context, const QString& name, const QString& provider) {
  return channelNameWithProvider(name, provider, providerCount(context));
}

QString providerBesideName(toolkit::WindowContext& context, const QString& provider) {
  return providerCount(context) < 2 ? QString() : provider;
}

QString fittedNameWithProvider(const QFontMetrics& metrics, const QString& name, const QString& provider, int width) {
  const QString shownName = isolatedText(name);
  if (!provider.isEmpty()) {
    const QString whole = shownName + kBetween + isolatedText(provider);
    if (metrics.horizontalAdvance(whole) <= width) return whole;
    // Shortened before it is isolated: cutting an isolated text could cut off its closing mark.
    const int room = width - metrics.horizontalAdvance(shownName + kBetween);
    // With a width of 200, and 120 taken by the name and the dot, the provider is cut to 80
    // pixels. With no room left it becomes empty, fails the length test below and the name goes
    // alone.
    const QString shortened = room > 0 ? metrics.elidedText(provider, Qt::ElideRight, room) : QString();
    // An ellipsis alone names no provider.
    if (shortened.size() >= 2) return shownName + kBetween + isolatedText(shortened);
  }
  if (metrics.horizontalAdvance(shownName) <= width) return shownName;
  return isolatedText(metrics.elidedText(name, Qt::ElideRight, width));
}

}  // namespace app::catalog
