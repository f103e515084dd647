// Table functions of the tuner client (slots 43 to 62). They report failure
// only through their results and leave the thread's last error alone; the
// control handle is a HomerunControl that the caller owns.
#include <cstdlib>
#include <cstring>
#include <new>

#include "content/content_store.h"
#include "frame/last_error.h"
#include "frame/table_guard.h"
#include "frame/vyk_functions.h"
#include "homerun/device_documents.h"
#include "homerun/discovery.h"
#include "homerun/homerun_control.h"
#include "homerun/tuner_status.h"

using catalog::homerun::HomerunControl;
using vyk::api::quiet;
using vyk::api::quiet_void;

namespace {

// The cast checks nothing: the pointer has to be one that catalog_homerun_create returned and that
// has not been destroyed.
HomerunControl* as_control(void* handle) { return static_cast<HomerunControl*>(handle); }

// Null for an empty text, as the status record and the lock key reading want.
char* heap_text_or_null(const std::string& text) {
  return text.empty() ? nullptr : vyk::api::copy_to_c_string(text);
}

// The common path of all sets, locking included. A null value is stopped here because a
// std::string cannot be built from it. The result 0 covers null arguments, a missing connection, a
// failed exchange and a refusal alike.
int32_t set_call(void* handle, int32_t tuner, const char* variable, const char* value, uint32_t lockkey) {
  if (!handle || !value) return 0;
  return quiet<int32_t>(0, [&] {
    return as_control(handle)->set_variable(tuner, variable, value, lockkey).success ? 1 : 0;
  });
}

}  // namespace

extern "C" void* catalog_homerun_create(void) {
  return quiet<void*>(nullptr, [] { return static_cast<void*>(new HomerunControl()); });
}

// Deleting null does nothing, and the destructor closes a connection that is still open.
extern "C" void catalog_homerun_destroy(void* homerun) {
  quiet_void([&] { delete as_control(homerun); });
}

// With valid arguments the previous connection is dropped even if the new attempt fails; a null
// argument leaves it as it was.
extern "C" int32_t catalog_homerun_connect(void* homerun, const char* host, int32_t port) {
  if (!homerun || !host) return 0;
  return quiet<int32_t>(0, [&] { return as_control(homerun)->connect(host, port) ? 1 : 0; });
}

extern "C" void catalog_homerun_disconnect(void* homerun) {
  if (homerun) as_control(homerun)->disconnect();
}

// Reflects the handle's own state only: a device that has gone away is noticed at the next
// exchange, not here.
extern "C" int32_t catalog_homerun_is_connected(void* homerun) {
  return homerun && as_control(homerun)->is_connected() ? 1 : 0;
}

// Null stands for a failed exchange as well as an empty value; a tuner without a lock gives the
// text "none" instead.
extern "C" char* catalog_homerun_get_lockkey(void* homerun, int32_t tuner) {
  if (!homerun) return nullptr;
  return quiet<char*>(nullptr, [&] { return heap_text_or_null(catalog::homerun::read_lockkey(*as_control(homerun), tuner)); });
}

extern "C" int32_t catalog_homerun_acquire_lock(void* homerun, int32_t tuner, uint32_t lockkey) {
  // The key claims the tuner as the value; it is not yet ours to present.
  return quiet<int32_t>(0, [&] { return set_call(homerun, tuner, "lockkey", std::to_string(lockkey).c_str(), 0); });
}

// The key has to be the one the tuner was claimed with, or the device refuses and the result is 0.
extern "C" int32_t catalog_homerun_release_lock(void* homerun, int32_t tuner, uint32_t lockkey) {
  return set_call(homerun, tuner, "lockkey", "none", lockkey);
}

extern "C" int32_t catalog_homerun_set_channel(void* homerun, int32_t tuner, const char* channel, uint32_t lockkey) {
  return set_call(homerun, tuner, "channel", channel, lockkey);
}

extern "C" int32_t catalog_homerun_set_program(void* homerun, int32_t tuner, const char* program, uint32_t lockkey) {
  return set_call(homerun, tuner, "program", program, lockkey);
}

extern "C" int32_t catalog_homerun_set_target(void* homerun, int32_t tuner, const char* target, uint32_t lockkey) {
  return set_call(homerun, tuner, "target", target, lockkey);
}

// Returns 1 even when the device did not answer or its text could not be read; a null channel then
// marks the empty record. Strings from an earlier call must be freed first, as the record is
// overwritten without looking at them.
extern "C" int32_t catalog_homerun_get_tuner_status(void* homerun, int32_t tuner, vyk_tuner_status* out) {
  if (!homerun || !out) return 0;
  *out = vyk_tuner_status{};
  quiet_void([&] {
    auto reply = as_control(homerun)->get_variable(tuner, "status");
    // Leaving early keeps the record in its cleared state.
    if (!reply.success || reply.value.empty()) return;
    auto status = catalog::homerun::parse_tuner_status(reply.value);
    if (!status) return;
    out->channel = heap_text_or_null(status->channel);
    out->lock = heap_text_or_null(status->lock);
    out->ss = status->ss;
    out->snq = status->snq;
    out->seq = status->seq;
    out->bps = status->bps;
    out->pps = status->pps;
    out->locked = status->locked ? 1 : 0;
  });
  return 1;
}

// Clearing the pointers makes a second call free null, which does nothing. The numbers stay, and
// the record itself remains the caller's.
extern "C" void catalog_homerun_free_tuner_status(vyk_tuner_status* status) {
  if (!status) return;
  std::free(status->channel);
  std::free(status->lock);
  status->channel = nullptr;
  status->lock = nullptr;
}

// Asks the tuners in order from 0, one exchange each, and gives the first free one or -1. Nothing
// is reserved: another client may claim the tuner before the caller does, so the result of
// catalog_homerun_acquire_lock decides.
extern "C" int32_t catalog_homerun_find_available_tuner(void* homerun, int32_t tuner_count) {
  if (!homerun) return -1;
  return quiet<int32_t>(-1, [&] {
    for (int32_t tuner = 0; tuner < tuner_count; ++tuner) {
      // A failed reading gives an empty text and so never counts as free. If it also closed the
      // connection, the remaining tuners are passed over without sending.
      if (catalog::homerun::read_lockkey(*as_control(homerun), tuner) == "none") return tuner;
    }
    return -1;
  });
}

extern "C" uint32_t catalog_homerun_generate_lockkey(const char* ip) {
  if (!ip) return 1;
  return quiet<uint32_t>(1, [&] { return catalog::homerun::lockkey_from_address(ip); });
}

// The caller owns the malloc'ed block. The length is written only on success, so out_len keeps its
// old value when the result is null.
extern "C" uint8_t* catalog_homerun_build_discover_packet(int32_t* out_len) {
  return quiet<uint8_t*>(nullptr, [&]() -> uint8_t* {
    const auto packet = catalog::homerun::discover_request_packet();
    auto* copy = static_cast<uint8_t*>(std::malloc(packet.size()));
    if (!copy) return nullptr;
    std::memcpy(copy, packet.data(), packet.size());
    if (out_len) *out_len = static_cast<int32_t>(packet.size());
    return copy;
  });
}

extern "C" char* catalog_homerun_discover(int32_t timeout_ms) {
  return quiet<char*>(nullptr, [&] {
    return vyk::api::copy_to_c_string(
        catalog::homerun::address_list_json(catalog::homerun::discover_devices_by_broadcast(timeout_ms)));
  });
}

extern "C" char* catalog_homerun_fetch_discover_json(const char* device_ip) {
  if (!device_ip) return nullptr;
  return quiet<char*>(nullptr, [&] { return vyk::api::copy_to_c_string(catalog::homerun::fetch_discover_json(device_ip)); });
}

extern "C" char* catalog_homerun_fetch_lineup_json(const char* device_ip) {
  if (!device_ip) return nullptr;
  return quiet<char*>(nullptr, [&] { return vyk::api::copy_to_c_string(catalog::homerun::fetch_lineup_json(device_ip)); });
}

// The content pointer is cast unchecked and has to refer to a ContentStore.
extern "C" bool catalog_homerun_add_device_as_provider(const char* device_ip, void* content) {
  if (!device_ip || !content) return false;
  return quiet<bool>(false, [&] {
    return catalog::homerun::add_device_as_provider(device_ip, *static_cast<catalog::content::ContentStore*>(content));
  });
}
