/*
 * Picks the address under which other devices on the local network can reach this machine, from
 * the IPv4 addresses grouped by interface.
 */
#include "webconsole/lan_host.h"

#include <QNetworkInterface>
#include <QRegularExpression>

namespace app {

bool _isPrivateLanIpv4(const QString& address) {
  // The second number must be 16 to 31: 20 matches, 15 and 32 do not.
  static const QRegularExpression middle(QStringLiteral("^172\\.(1[6-9]|2\\d|3[0-1])\\."));
  return address.startsWith(QStringLiteral("10.")) || address.startsWith(QStringLiteral("192.168.")) ||
         middle.match(address).hasMatch();
}

QString resolveLanHost(const QList<QStringList>& interfaces) {
  QString firstOther;
  for (const QStringList& addresses : interfaces) {
    for (const QString& address : addresses) {
      // A private address wins even when another kind came earlier; among several, the first in
      // list order is taken.
      if (_isPrivateLanIpv4(address)) return address;
      if (firstOther.isEmpty()) firstOther = address;
    }
  }
  return firstOther.isEmpty() ? QStringLiteral("localhost") : firstOther;
}

QList<QStringList> systemIpv4Addresses() {
  QList<QStringList> interfaces;
  for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
    QStringList addresses;
    for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
      const QHostAddress ip = entry.ip();
      if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || ip.isLinkLocal()) continue;
      addresses << ip.toString();
    }
    // Interfaces left without a usable address are omitted.
    if (!addresses.isEmpty()) interfaces << addresses;
  }
  return interfaces;
}

}  // namespace app
