#pragma once
// HTTP requests of the UI (the core's REST API on the loopback address and
// the few outside services the screens call), over the window's
// QNetworkAccessManager, never blocking the GUI thread.
//
// Every request is bounded as a whole by a time-out on the window's Clock
// (8 s unless given): when it passes, the future fails with
// `FutureError::TimedOut` and a late answer is dropped; the transfer itself
// is ended by Qt after as long without progress (aborting it from a clock
// that runs ahead of the transfers left later requests without a connection). A transport failure below HTTP
// (refused, reset, unknown host, socket time-out) fails with `FutureError::Network`;
// anything else with `FutureError::Failed`. An HTTP answer of any status is
// a response, not an error. Error texts never quote the URL (it may carry
// credentials); callers log it through the masking log.
// GUI-thread only; the network manager and clock must outlive the client.

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include "clock/clock.h"
#include "future/future.h"

namespace toolkit {

struct RestResponse {
  int status = 0;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;

  QString text() const { return QString::fromUtf8(body); }
  QByteArray header(const QByteArray& name) const;
};

using RestHeaders = QList<QPair<QByteArray, QByteArray>>;

class RestClient : public QObject {
  Q_OBJECT
 public:
  static constexpr Millis kDefaultTimeout{8000};

  RestClient(QNetworkAccessManager& network, Clock& clock, QObject* parent = nullptr);

  Future<RestResponse> get(const QUrl& url, Millis timeout = kDefaultTimeout, const RestHeaders& headers = {});
  Future<RestResponse> post(const QUrl& url, const QByteArray& body, const RestHeaders& headers = {},
                            Millis timeout = kDefaultTimeout);
  Future<RestResponse> send(const QByteArray& method, const QUrl& url, const QByteArray& body,
                            const RestHeaders& headers, Millis timeout);

 private:
  QNetworkAccessManager& network_;
  Clock& clock_;
};

// Whether a Qt network error is a transport failure below HTTP.
bool isTransportError(int network_error);

}  // namespace toolkit
