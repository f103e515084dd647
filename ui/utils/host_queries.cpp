/*
 * Asks the host which system it runs on and derives a yes or no from the answer; also draws a
 * number from a fixed range. A failed call is logged and becomes an empty text, so `checkOs`
 * completes on each reply and `hasUsableHamburgerButton` then answers false.
 */
#include "utils/host_queries.h"

#include <cstdint>
#include <random>

#include <QDateTime>

#include "messenger/method_channel.h"
#include "utils/logger.h"

namespace app {

using toolkit::Future;
using toolkit::Promise;

int randomNumberRange() {
  std::mt19937 generator(static_cast<std::uint32_t>(QDateTime::currentMSecsSinceEpoch()));
  std::uniform_int_distribution<int> below(0, 32'765);
  // Both bounds of the distribution are inclusive: 0 gives 32,769 and 32,765 gives 65,534.
  return below(generator) + 32'769;
}

Future<QString> checkOs(toolkit::messaging::MethodChannel& mainChannel) {
  Promise<QString> promise;
  toolkit::codec::EncodableMap arguments{{"a", "b"}};
  mainChannel.invoke_method("checkOS", arguments, [promise](const toolkit::codec::MethodReply& reply) {
    using Kind = toolkit::codec::MethodReply::Kind;
    if (reply.kind == Kind::success) {
      // Only a successful reply with a null value counts as "windows"; a value that is no string
      // is passed on as its description.
      if (reply.value.is_null()) {
        promise.complete("windows");
      } else if (const auto* text = reply.value.get_if<std::string>()) {
        promise.complete(QString::fromStdString(*text));
      } else {
        promise.complete(QString::fromStdString(toolkit::codec::describe(reply.value)));
      }
      return;
    }
    const QString why = reply.kind == Kind::error ? QString::fromStdString(reply.error.code + ": " + reply.error.message)
                                                  : QString("checkOS is not implemented by the host");
    logI("exception: " + why);
    promise.complete(QString());
  });
  return promise.future();
}

Future<bool> hasUsableHamburgerButton(toolkit::messaging::MethodChannel& mainChannel) {
  return checkOs(mainChannel).map([](const QString& answer) {
    logI("Device running on: " + answer);
    return answer.contains("Amazon") || answer.contains("AFTN");
  });
}

}  // namespace app
