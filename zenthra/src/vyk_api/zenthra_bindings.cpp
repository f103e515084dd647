/*
 * Turns a library file name into a checked function table: open resolves the exported entry point,
 * calls it with the ABI version, wraps the table and runs the canary check before returning, so a
 * caller does not receive bindings that failed it.
 */
#include "src/vyk_api/zenthra_bindings.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "zenthra/zenthra_exception.h"

namespace zenthra {
namespace {

using EntryFunction = int32_t (*)(uint32_t, const VykApi**);

// Signed hexadecimal in lower case: a negative value is "-" and its magnitude.
QString signedHex(int64_t value) {
  if (value < 0) {
    // Unsigned subtraction gives the magnitude even of the smallest int64_t, whose signed negation
    // would overflow. For -0x1234 the result is "-1234".
    const uint64_t magnitude = uint64_t(0) - static_cast<uint64_t>(value);
    return QStringLiteral("-") + QString::number(magnitude, 16);
  }
  return QString::number(static_cast<uint64_t>(value), 16);
}

}  // namespace

std::unique_ptr<ZenthraBindings> ZenthraBindings::open(const char* file_name) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's symbols out of the lookup for libraries loaded afterwards.
  void* library = dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(dlerror());
  auto entry = reinterpret_cast<EntryFunction>(dlsym(library, "vyk_entry"));
  if (!entry) throw std::runtime_error(std::string(file_name) + ": no export vyk_entry");
  const VykApi* table = nullptr;
  const int32_t rc = entry(VYK_ABI_VERSION, &table);
  if (rc != 0 || table == nullptr) throw ZenthraException(QStringLiteral("vyk_entry failed rc=%1").arg(rc));
  auto bindings = std::make_unique<ZenthraBindings>(table);
  bindings->checkCanary();
  return bindings;
}

void ZenthraBindings::checkCanary() const {
  const int64_t expected = VYK_ABI_CANARY;
  const int64_t got = table_->catalog_abi_canary();
  if (got == expected) return;
  throw ZenthraException(QStringLiteral("ABI mismatch detected! Canary failed. Expected: 0x") + signedHex(expected) +
                         QStringLiteral(", Got: 0x") + signedHex(got) +
                         QStringLiteral(". The function table layouts of the library and of the binding are out "
                                        "of sync."));
}

}  // namespace zenthra
