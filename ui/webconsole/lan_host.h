#pragma once
// The address under which other devices on the local network reach this
// machine: the first private IPv4 address (10/8, 172.16/12, 192.168/16, no
// ranking among them) in the order the system reports interfaces and their
// addresses, else the first other address, else "localhost". Loopback and
// link-local addresses are never listed. Pure functions except
// `systemIpv4Addresses`; any thread.
#include <QList>
#include <QString>
#include <QStringList>

namespace app {

bool _isPrivateLanIpv4(const QString& address);
// One list of IPv4 addresses per interface, in the system's order.
QString resolveLanHost(const QList<QStringList>& interfaces);
// The machine's interfaces as `resolveLanHost` takes them.
QList<QStringList> systemIpv4Addresses();

}  // namespace app
