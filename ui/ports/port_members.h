#pragma once
// A port's members by name. The window's start-up names the members that
// nobody filled (app/window_port_check.h), and a screen made with a set of
// its own takes the window's set for the members its caller left empty.
// A port lists its members once, as `static auto members()` returning
// `std::make_tuple(portMember("name", &Port::name), ...)`.
#include <tuple>

#include <QString>
#include <QStringList>

namespace app {

template <class Port, class Member>
struct PortMember {
  const char* name;
  Member Port::*member;
};

template <class Port, class Member>
constexpr PortMember<Port, Member> portMember(const char* name, Member Port::*member) {
  return {name, member};
}

// "portName::member" for each listed member of `port` that is empty.
template <class Port, class Members>
QStringList unfilledMembers(const Port& port, const QString& portName, const Members& members) {
  QStringList missing;
  std::apply(
      [&](const auto&... m) {
        ((port.*(m.member) ? void() : missing.append(portName + QStringLiteral("::") + QLatin1String(m.name))), ...);
      },
      members);
  return missing;
}

template <class Port>
QStringList unfilledMembers(const Port& port, const QString& portName) {
  return unfilledMembers(port, portName, Port::members());
}

// Gives each empty member of `port` the one of `from`.
template <class Port>
void takeEmptyMembersFrom(Port& port, const Port& from) {
  std::apply([&](const auto&... m) { ((port.*(m.member) ? void() : void(port.*(m.member) = from.*(m.member))), ...); },
             Port::members());
}

}  // namespace app
