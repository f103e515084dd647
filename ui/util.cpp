#include "util.h"

namespace app {

using toolkit::Done;
using toolkit::Future;

Future<QString> showAlertDialog(toolkit::WindowContext&) { return Future<QString>::ready(QString()); }
Future<bool> onWillPopConfirm(toolkit::WindowContext&, const QString&, const QString&) {
  return Future<bool>::ready(false);
}
Future<QString> openTextDialog(toolkit::WindowContext&, const QString&, const QString&, const QString& initial, bool) {
  return Future<QString>::ready(initial);
}

}  // namespace app
