#pragma once
// One stable hash for ids derived from names (series ids of a title, Plex
// live channel ids): FNV-1a 32-bit over the UTF-8 bytes, the same on every
// run and build (unlike qHash). Pure; any thread.
#include <cstdint>

#include <QString>

namespace app {

uint32_t stableHash32(const QString& text);
// The hash masked to 31 bits, so it stays a positive int; never 0.
int32_t stableHash31(const QString& text);

}  // namespace app
