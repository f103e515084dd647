#pragma once
// Where a Plex address points, by parsing its host as the core does: the
// private ranges 10/8, 172.16/12 and 192.168/16, loopback 127/8,
// "localhost" (any case) and ::1 count as local; host names are never
// resolved and count as remote. Pure functions; any thread.
#include <QString>
#include <QUrl>

namespace plex {

bool isLocalHost(const QString& host);
bool isLocalUri(const QUrl& uri);
// The token may travel to `uri`: over https, or in the clear to a local host.
bool mayCarryToken(const QUrl& uri);
// The account service's origin the core uses (CATALOG_PLEX_ACCOUNT_ORIGIN,
// else the public one) and its device-link page.
QString accountOrigin();
QString accountLinkPage();

}  // namespace plex
