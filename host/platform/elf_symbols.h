#pragma once
// Names the function an address of this process lies in, from the symbol
// table of the file it was loaded from (.symtab, which the dynamic symbols
// that dladdr reads leave out: every function of the program itself and the
// libraries' internal ones). Names stay mangled.
//
// Made for the crash handler: it reads the file with open/pread/close into
// static buffers and allocates nothing. dladdr, which finds the file, is the
// same call backtrace_symbols_fd makes. Not reentrant: one caller at a time.

#include <cstddef>
#include <cstdint>

namespace orvel::platform {

struct FrameSymbol {
  const char* file = nullptr;   // the loaded file's path as the loader knows it; null when unknown
  uintptr_t file_offset = 0;    // the address less the file's load address
  const char* name = nullptr;   // null when no symbol covers the address
  uintptr_t name_offset = 0;    // the address less the symbol's start
};

// Valid until the next call. `exe_path` is read in place of the program's
// own file, whose name the loader does not keep (pass "/proc/self/exe").
FrameSymbol SymbolOf(const void* address, const char* exe_path);

}  // namespace orvel::platform
