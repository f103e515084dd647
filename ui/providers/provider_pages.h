#pragma once
// The provider pages on the window's navigator, by route name, and the one
// opener that picks the edit form for a provider by its kind (the kind the
// core syncs it as): "hdhomerun" → the tuner form, "m3u" → the playlist
// form, anything else → the Xtream form. The M3U8 switch plays no part, so
// an Xtream panel with HLS on reopens in the Xtream form with its server,
// user name and password.
//
// Routes and their argument (a QString):
//   "/add_m3u", "/add_xstream", "/add_homerun"  none: empty forms (add mode)
//   "/edit_provider"                            the provider's name
//   "/provider_stats"                           the provider's name
// "/edit_provider" with a name the catalogue does not hold opens nothing
// (pushNamed answers null).
// GUI thread only.
#include <QString>
#include <QWidget>

#include "records/provider_details.h"

namespace toolkit {
class Route;
class WindowContext;
}  // namespace toolkit

namespace app {

inline const QString kAddM3uRoute = QStringLiteral("/add_m3u");
inline const QString kAddXstreamRoute = QStringLiteral("/add_xstream");
inline const QString kAddHomerunRoute = QStringLiteral("/add_homerun");
inline const QString kEditProviderRoute = QStringLiteral("/edit_provider");
inline const QString kProviderStatsRoute = QStringLiteral("/provider_stats");

// The edit form for `details`, by its kind.
QWidget* makeProviderEditor(toolkit::WindowContext& context, const catalog::ProviderDetails& details);
// Registers the five routes on the window's navigator.
void registerProviderPages(toolkit::WindowContext& context);
// Pushes the edit form of the named provider; null when there is none.
toolkit::Route* openProviderEditor(toolkit::WindowContext& context, const QString& providerName);

}  // namespace app
