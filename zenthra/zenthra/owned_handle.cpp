#include "zenthra/owned_handle.h"

#include "zenthra/native_text.h"
#include "zenthra/zenthra.h"

namespace zenthra {

void* openStoreHandle(void* (*open)(const char*), const QString& path, const QString& failurePrefix) {
  NativeText nativePath(path);
  void* handle = open(nativePath.get());
  if (!handle) throw ZenthraException(failurePrefix + Zenthra::lastError());
  return handle;
}

}  // namespace zenthra
