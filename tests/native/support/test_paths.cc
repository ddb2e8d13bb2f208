/*
 * Finds the library and the test data at run time, from environment variables or from the running
 * executable's folder. It also lists an ELF file's dynamic symbols by parsing the file itself.
 * ReadDynamicSymbols checks the magic and picks the 32- or 64-bit layout from the class byte.
 * DynamicSymbols then walks the section headers to the dynamic symbol table and its string table,
 * keeping global and weak names that are either defined or undefined.
 */
#include "support/test_paths.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qortest {

namespace {

std::string ExecutableDir() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
  // If readlink fails, the current folder is used; readlink writes no terminating NUL, so its
  // length sizes the string.
  if (length <= 0) return ".";
  path.resize(static_cast<size_t>(length));
  // For /opt/tests/bin/foo this gives /opt/tests/bin; a path without a slash gives ".".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

template <typename T>
bool ReadAt(const std::string& image, size_t offset, T* out) {
  // The check subtracts so that a large offset cannot overflow: for a 10-byte image, offset 8 and
  // a 4-byte T, 10 - 8 = 2 < 4, so the read fails.
  if (offset > image.size() || image.size() - offset < sizeof(T)) return false;
  std::memcpy(out, image.data() + offset, sizeof(T));
  return true;
}

// One reader for both word sizes; the file has the running machine's byte
// order, as a library this process could load must.
// (ELF32_ST_* and ELF64_ST_* are the same bit fields.)
template <typename Ehdr, typename Shdr, typename Sym>
bool DynamicSymbols(const std::string& image, bool defined, std::vector<std::string>* names) {
  Ehdr header;
  // The entry size must equal sizeof(Shdr), which rejects a header that disagrees with the word
  // size chosen from the class byte.
  if (!ReadAt(image, 0, &header) || header.e_shentsize != sizeof(Shdr)) return false;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Shdr table;
    if (!ReadAt(image, header.e_shoff + i * sizeof(Shdr), &table)) return false;
    if (table.sh_type != SHT_DYNSYM) continue;
    Shdr strings;
    // A dynamic symbol table's sh_link is the index of its string table's section header.
    if (!ReadAt(image, header.e_shoff + table.sh_link * sizeof(Shdr), &strings)) return false;
    for (size_t offset = 0; offset + sizeof(Sym) <= table.sh_size; offset += sizeof(Sym)) {
      Sym symbol;
      if (!ReadAt(image, table.sh_offset + offset, &symbol)) return false;
      const unsigned char bind = ELF64_ST_BIND(symbol.st_info);
      // With defined true, an undefined symbol makes both sides true and is skipped; unnamed
      // entries, section symbols and locals are skipped either way.
      if ((symbol.st_shndx == SHN_UNDEF) == defined || symbol.st_name == 0 ||
          ELF64_ST_TYPE(symbol.st_info) == STT_SECTION ||
          (bind != STB_GLOBAL && bind != STB_WEAK)) {
        continue;
      }
      const size_t name = strings.sh_offset + symbol.st_name;
      if (name >= image.size()) return false;
      names->push_back(image.c_str() + name);  // the string table ends with a NUL
    }
    // Only the first dynamic symbol table is read.
    return true;
  }
  // A file with no SHT_DYNSYM section fails.
  return false;
}

}  // namespace

std::string LibraryPath() {
  const std::string configured = FromEnvironment("QOR_LIBRARY_PATH");
  if (!configured.empty()) return configured;
  const std::string dir = ExecutableDir();
  const std::string beside = dir + "/libkelmiro_qor.so";
  return Exists(beside) ? beside : dir + "/../lib/libkelmiro_qor.so";
}

std::string DataPath(const std::string& relative) {
  std::string dir = FromEnvironment("QOR_TEST_DATA_DIR");
  // An empty variable counts as unset.
  if (dir.empty()) dir = ExecutableDir() + "/../data";
  return dir + "/" + relative;
}

namespace {

std::vector<std::string> ReadDynamicSymbols(const std::string& path, bool defined) {
  std::ifstream file(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> names;
  bool ok = false;
  // The size check makes the class byte readable; ReadAt catches headers that are too short.
  if (image.size() > EI_CLASS && std::memcmp(image.data(), ELFMAG, SELFMAG) == 0) {
    if (image[EI_CLASS] == ELFCLASS32) {
      ok = DynamicSymbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(image, defined, &names);
    } else if (image[EI_CLASS] == ELFCLASS64) {
      ok = DynamicSymbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(image, defined, &names);
    }
  }
  EXPECT_TRUE(ok) << path << " is not a readable ELF object";
  return names;
}

}  // namespace

std::vector<std::string> ExportedSymbols(const std::string& path) {
  return ReadDynamicSymbols(path, true);
}

std::vector<std::string> ImportedSymbols(const std::string& path) {
  return ReadDynamicSymbols(path, false);
}

}  // namespace qortest
