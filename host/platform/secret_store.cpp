#include "platform/secret_store.h"

// Before any Qt header: GLib uses "signals" as a name, which Qt defines away.
#ifdef ORVEL_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "platform/private_file.h"

namespace orvel::platform {
namespace {

// The whole content of a key file whose secret the Secret Service keeps.
constexpr const char* kServiceMarker = "orvel-secret: secret-service\n";

std::string to_hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

bool from_hex(const std::string& text, std::vector<uint8_t>& bytes) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2) return false;
  bytes.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int high = value(text[i]), low = value(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return true;
}

#ifdef ORVEL_HAVE_LIBSECRET
const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.orvel.Orvel.Secret", SECRET_SCHEMA_NONE, {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}}, 0,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

SecretStore::Lookup service_lookup(const std::string& label) {
  GError* error = nullptr;
  gchar* text = secret_password_lookup_sync(schema(), nullptr, &error, "name", label.c_str(), nullptr);
  SecretStore::Lookup lookup;
  if (error) {
    g_error_free(error);
    return lookup;
  }
  if (!text) {
    lookup.status = SecretStore::Status::absent;
    return lookup;
  }
  if (from_hex(text, lookup.secret)) lookup.status = SecretStore::Status::found;
  secret_password_free(text);
  return lookup;
}

bool service_store(const std::string& label, const std::vector<uint8_t>& secret) {
  GError* error = nullptr;
  std::string text = to_hex(secret);
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(),
                                               nullptr, &error, "name", label.c_str(), nullptr);
  if (error) g_error_free(error);
  return stored && !error;
}

bool service_clear(const std::string& label) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "name", label.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return false;
  }
  return true;
}
#endif

// A session bus alone is not enough: without a keyring that owns (or can be
// started for) the service name, every lookup would fail and no key could
// ever be made.
bool secret_service_offered() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
  if (!bus) return false;
  const QString name = "org.freedesktop.secrets";
  return bus->isServiceRegistered(name).value() || bus->activatableServiceNames().value().contains(name);
}

}  // namespace

SecretStore::SecretStore(std::string keyFile, std::string label, Backend backend)
    : keyFile_(std::move(keyFile)), label_(std::move(label)) {
#ifdef ORVEL_HAVE_LIBSECRET
  useService_ = backend == Backend::automatic && secret_service_offered();
#else
  (void)backend;
  (void)secret_service_offered;
  useService_ = false;
#endif
}

SecretStore::Lookup SecretStore::Load() const {
  std::string content;
  Lookup lookup;
  switch (ReadPrivateFile(keyFile_, content)) {
    case FileRead::failed:
      return lookup;
    case FileRead::absent:
      // Nothing recorded here; a secret of an earlier run may still sit in the
      // service, stored before the file was lost.
#ifdef ORVEL_HAVE_LIBSECRET
      if (useService_) {
        lookup = service_lookup(label_);
        if (lookup.status == Status::found && !ReplacePrivateFile(keyFile_, kServiceMarker)) lookup = {};
        // Without the file nothing records a secret; a keyring that cannot
        // answer must not block the first run for good.
        if (lookup.status == Status::failed) lookup.status = Status::absent;
        return lookup;
      }
#endif
      lookup.status = Status::absent;
      return lookup;
    case FileRead::ok:
      break;
  }
  if (content == kServiceMarker) {
#ifdef ORVEL_HAVE_LIBSECRET
    if (useService_) {
      lookup = service_lookup(label_);
      // The file says the service holds it: its absence there is a loss, not a first run.
      if (lookup.status != Status::found) lookup = {};
    }
#endif
    return lookup;
  }
  lookup.secret.assign(content.begin(), content.end());
  lookup.status = Status::found;
  return lookup;
}

bool SecretStore::Save(const std::vector<uint8_t>& secret) const {
#ifdef ORVEL_HAVE_LIBSECRET
  // A keyring that is offered but refuses (locked, no prompt possible) leaves
  // the secret to the private file.
  if (useService_ && service_store(label_, secret)) return ReplacePrivateFile(keyFile_, kServiceMarker);
#endif
  return ReplacePrivateFile(keyFile_, std::string(secret.begin(), secret.end()));
}

bool SecretStore::Remove() const {
  bool cleared = true;
#ifdef ORVEL_HAVE_LIBSECRET
  // An item left in the keyring from a run that lost its file goes too.
  if (useService_) cleared = service_clear(label_);
#endif
  if (::unlink(keyFile_.c_str()) != 0 && errno != ENOENT) cleared = false;
  return cleared;
}

bool SecretStore::HeldBySecretService() const {
  std::string content;
  return ReadPrivateFile(keyFile_, content) == FileRead::ok && content == kServiceMarker;
}

}  // namespace orvel::platform
