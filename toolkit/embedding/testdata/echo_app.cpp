// A minimal UI library for the engine tests: each instance answers "echo" with
// its argument and "count" with the number of calls this instance received,
// and announces itself with "started" when it starts.
#include <QWidget>
#include <memory>

#include "embedding/app_entry.h"
#include "messenger/method_channel.h"

namespace {

struct EchoInstance {
  explicit EchoInstance(const toolkit::embedding::AppStartContext& context)
      : channel(*context.messenger, "test/echo"), marker(new QWidget(context.view)) {
    marker->setObjectName("EchoMarker");
    channel.set_method_call_handler([this](const toolkit::codec::MethodCall& call,
                                           toolkit::messaging::MethodResult result) {
      ++calls;
      if (call.method == "echo") return result.success(call.arguments);
      if (call.method == "count") return result.success(int32_t{calls});
      result.not_implemented();
    });
    channel.invoke_method("started", int32_t{context.argument_count});
  }
  ~EchoInstance() {
    channel.set_method_call_handler({});
    delete marker;
  }
  toolkit::messaging::MethodChannel channel;
  QWidget* marker;
  int calls = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void* vexel_app_start(
    const toolkit::embedding::AppStartContext* context) {
  if (!context || context->abi_version != toolkit::embedding::kAppEntryAbiVersion) return nullptr;
  return new EchoInstance(*context);
}

extern "C" __attribute__((visibility("default"))) void vexel_app_stop(void* instance) {
  delete static_cast<EchoInstance*>(instance);
}
