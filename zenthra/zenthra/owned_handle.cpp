#include "zenthra/owned_handle.h"

#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {

void* openStoreHandle(void* (*open)(const char*), const QString& path, const QString& failurePrefix) {
  NativeText nativePath(path);
  void* handle = open(nativePath.get());
  if (!handle) {
    // The core's own error may already say what failed: said once.
    const QString reason = Zenthra::lastError();
    throw ZenthraException(reason.startsWith(failurePrefix) ? reason : failurePrefix + reason);
  }
  return handle;
}

}  // namespace zenthra
