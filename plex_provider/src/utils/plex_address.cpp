/*
 * Decides from a URL's host and scheme whether the token may be sent there, and names the account
 * service's origin. The host is parsed as an address, never matched as text or looked up.
 */
#include "utils/plex_address.h"

#include <QHostAddress>

namespace plex {

bool isLocalHost(const QString& rawHost) {
  QString host = rawHost;
  // Accepts an IPv6 host in its bracketed URL form, so "[::1]" is compared as "::1".
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  if (!address.setAddress(host)) return false;
  if (address.protocol() == QAbstractSocket::IPv6Protocol) return address == QHostAddress(QHostAddress::LocalHostIPv6);
  // Only the dotted form: QHostAddress would also take "10" or "0x7f.1".
  if (host.count('.') != 3) return false;
  // The prefix 172.16/12 fixes the upper four bits of the second number, so 172.16 to 172.31 are
  // local while 172.15 and 172.32 are not.
  for (const auto& [net, bits] : {std::pair{"10.0.0.0", 8}, {"172.16.0.0", 12}, {"192.168.0.0", 16}, {"127.0.0.0", 8}}) {
    if (address.isInSubnet(QHostAddress(QLatin1String(net)), bits)) return true;
  }
  return false;
}

bool isLocalUri(const QUrl& uri) { return isLocalHost(uri.host()); }

bool mayCarryToken(const QUrl& uri) {
  return uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 || isLocalUri(uri);
}

QString accountOrigin() {
  const QString origin = qEnvironmentVariable("CATALOG_PLEX_ACCOUNT_ORIGIN");
  // An unset and an empty variable both select the public origin. Trailing slashes are then cut so
  // that appending "/link" does not double the slash.
  QString chosen = origin.isEmpty() ? QStringLiteral("https://plex.tv") : origin;
  while (chosen.endsWith('/')) chosen.chop(1);
  return chosen;
}

QString accountLinkPage() { return accountOrigin() + QStringLiteral("/link"); }

}  // namespace plex
