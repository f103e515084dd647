/*
 * Turns failures from two sources, a failed future and a C++ exception, into one AppError, and
 * decides which of those the hooks drop. Both converters pick the kind by enum value or exception
 * type and carry the message along; shouldIgnoreError then reads the kind, and the status only for
 * HTTP answers.
 */
#include "utils/app_error.h"

#include "zenthra/zenthra_exception.h"

namespace app {

AppError AppError::fromFutureError(const toolkit::FutureError& error) {
  const QString text = QString::fromStdString(error.message);
  switch (error.kind) {
    case toolkit::FutureError::Kind::Network: return {Kind::network, 0, text, {}};
    case toolkit::FutureError::Kind::TimedOut: return {Kind::timeout, 0, text, {}};
    // Neither kind says more about the cause, so both leave the switch and become other.
    case toolkit::FutureError::Kind::Failed:
    case toolkit::FutureError::Kind::Abandoned: break;
  }
  return other(text);
}

AppError AppError::fromException(std::exception_ptr error) {
  try {
    // Rethrowing a null pointer is undefined, so a null error skips this and gets the fixed text
    // below.
    if (error) std::rethrow_exception(error);
    return other(QStringLiteral("unknown error"));
  } catch (const HttpStatusError& e) {
    return http(e.status(), QString::fromUtf8(e.what()));
  } catch (const NetworkError& e) {
    return {Kind::network, 0, QString::fromUtf8(e.what()), {}};
  } catch (const TimeoutError& e) {
    return {Kind::timeout, 0, QString::fromUtf8(e.what()), {}};
  } catch (const ImageLoadError& e) {
    return {Kind::image, 0, QString::fromUtf8(e.what()), {}};
  } catch (const zenthra::ZenthraException& e) {
    return other(e.toString());
  } catch (const std::exception& e) {
    // The typed errors above derive from std::exception through runtime_error, so this handler
    // must stay below theirs or it would catch them first as other.
    return other(QString::fromUtf8(e.what()));
  } catch (...) {
    return other(QStringLiteral("unknown error"));
  }
}

bool shouldIgnoreError(const AppError& error) {
  switch (error.kind) {
    case AppError::Kind::network:
    case AppError::Kind::timeout:
    case AppError::Kind::image: return true;
    case AppError::Kind::http:
      // A 404 is dropped, for example, while a 401 still reaches the user.
      switch (error.httpStatus) {
        case 403:
        case 404:
        case 500:
        case 502:
        case 503: return true;
        default: return false;
      }
    case AppError::Kind::other: return false;
  }
  return false;
}

}  // namespace app
