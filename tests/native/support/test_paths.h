// Where a native test finds what it needs at run time. Nothing is compiled in:
// the same binaries run from the build tree and from an installed tests folder
// copied to a device, whose layouts agree:
//
//   bin/<test>                      the test programs
//   lib/libkelmiro_qor.so           the library (unless QOR_LIBRARY_PATH says otherwise)
//   lib/qor-sim/services.json       the simulator's default line-up, beside libqor-api.so
//   data/                           copies of source files some tests compare against
#ifndef QOR_TESTS_NATIVE_SUPPORT_TEST_PATHS_H_
#define QOR_TESTS_NATIVE_SUPPORT_TEST_PATHS_H_

#include <string>
#include <vector>

namespace qortest {

// $QOR_LIBRARY_PATH when set, else libkelmiro_qor.so beside the running test,
// else in ../lib from it.
std::string LibraryPath();

// A file of the test data folder: $QOR_TEST_DATA_DIR/<relative> when set, else
// ../data/<relative> from the running test.
std::string DataPath(const std::string& relative);

// The defined dynamic symbols of an ELF shared object, read from the file
// itself (no host tool is needed, so it works the same on a device). Fails the
// current test and returns nothing when the file is not a readable ELF object.
std::vector<std::string> ExportedSymbols(const std::string& path);
// The undefined dynamic symbols of an ELF program or shared object: what it
// needs from the libraries it is linked with. Read the same way.
std::vector<std::string> ImportedSymbols(const std::string& path);

}  // namespace qortest

#endif  // QOR_TESTS_NATIVE_SUPPORT_TEST_PATHS_H_
