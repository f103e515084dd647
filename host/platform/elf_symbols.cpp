/*
 * Turns an address into a file, an offset and a function name. The loader says which file the
 * address belongs to and where it was loaded; the offset within that file is then looked up in its
 * .symtab, read piece by piece into static buffers. When that finds nothing, the dynamic symbol
 * from dladdr1 is used. A name found in the file lives in g_name, so the next lookup overwrites
 * it.
 */
#include "platform/elf_symbols.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace orvel::platform {
namespace {

// An Elf64_Sym takes 24 bytes, so one piece is 12288 bytes; static storage keeps that off the
// crash handler's stack.
constexpr size_t kSymbolsPerRead = 512;
Elf64_Sym g_symbols[kSymbolsPerRead];
char g_name[512];

// pread may return less than asked, so it repeats until `size` bytes are in; the end of the file
// or an error gives false, and `into` may then be partly filled.
bool read_at(int fd, void* into, size_t size, off_t offset) {
  auto* out = static_cast<char*>(into);
  while (size > 0) {
    ssize_t got = pread(fd, out, size, offset);
    if (got <= 0) return false;
    out += got;
    offset += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// The function symbol of `fd`'s .symtab that covers `value` (an address as
// the file's symbols count it); its name in g_name.
bool find_in_file(int fd, uintptr_t value, uintptr_t* start) {
  Elf64_Ehdr header;
  // The entry size must match because headers are found by multiplying the index by
  // sizeof(Elf64_Shdr).
  if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return false;
  }
  Elf64_Shdr symtab{};
  bool found_table = false;
  for (unsigned i = 0; i < header.e_shnum && !found_table; ++i) {
    if (!read_at(fd, &symtab, sizeof symtab, static_cast<off_t>(header.e_shoff + i * sizeof symtab))) return false;
    found_table = symtab.sh_type == SHT_SYMTAB;
  }
  // A stripped file has no such table; the caller then falls back to the dynamic symbol.
  if (!found_table || symtab.sh_entsize != sizeof(Elf64_Sym)) return false;
  Elf64_Shdr strtab{};
  // For a symbol table, sh_link is the index of the section holding its names.
  if (!read_at(fd, &strtab, sizeof strtab, static_cast<off_t>(header.e_shoff + symtab.sh_link * sizeof strtab))) {
    return false;
  }
  const size_t count = symtab.sh_size / sizeof(Elf64_Sym);
  bool found = false;
  Elf64_Word name_index = 0;
  for (size_t first = 0; first < count && !found; first += kSymbolsPerRead) {
    // The last piece may be shorter: 1200 symbols are read as 512, 512 and 176.
    const size_t n = count - first < kSymbolsPerRead ? count - first : kSymbolsPerRead;
    if (!read_at(fd, g_symbols, n * sizeof(Elf64_Sym), static_cast<off_t>(symtab.sh_offset + first * sizeof(Elf64_Sym)))) {
      return false;
    }
    for (size_t i = 0; i < n; ++i) {
      const Elf64_Sym& symbol = g_symbols[i];
      // Functions imported from another file have the value 0 here and cover nothing.
      if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0) continue;
      // The end is exclusive: value 0x1000 with size 0x20 covers 0x1000 to 0x101f. A symbol
      // without a size matches its first byte only.
      if (value >= symbol.st_value && value < symbol.st_value + (symbol.st_size ? symbol.st_size : 1)) {
        *start = symbol.st_value;
        name_index = symbol.st_name;
        found = true;
        break;
      }
    }
  }
  if (!found || name_index >= strtab.sh_size) return false;
  // The name's length is not known beforehand, so this reads up to the end of the string table or
  // 511 bytes, whichever is less; the name's own terminator ends it, and a longer name is cut.
  const size_t room = strtab.sh_size - name_index < sizeof g_name - 1 ? strtab.sh_size - name_index : sizeof g_name - 1;
  if (!read_at(fd, g_name, room, static_cast<off_t>(strtab.sh_offset + name_index))) return false;
  g_name[room] = '\0';
  return g_name[0] != '\0';
}

}  // namespace

FrameSymbol SymbolOf(const void* address, const char* exe_path) {
  FrameSymbol frame;
  Dl_info info{};
  link_map* map = nullptr;
  if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return frame;
  const auto where = reinterpret_cast<uintptr_t>(address);
  frame.file = info.dli_fname && info.dli_fname[0] ? info.dli_fname : nullptr;
  // l_addr is the shift between the file's addresses and those in memory, so 0x555555555139 loaded
  // at 0x555555554000 gives 0x1139, the scale st_value uses.
  frame.file_offset = where - map->l_addr;
  // The program's own entry in the loader's list has an empty name.
  const char* path = map->l_name && map->l_name[0] ? map->l_name : exe_path;
  if (!path) return frame;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return frame;
  uintptr_t start = 0;
  if (find_in_file(fd, frame.file_offset, &start)) {
    frame.name = g_name;
    frame.name_offset = frame.file_offset - start;
  } else if (info.dli_sname && info.dli_saddr) {
    frame.name = info.dli_sname;
    // dli_saddr is an address in memory, so it is taken from `where`, not from the file offset.
    frame.name_offset = where - reinterpret_cast<uintptr_t>(info.dli_saddr);
  }
  close(fd);
  return frame;
}

}  // namespace orvel::platform
