// The script's names of the TV modes, by number. The arrays are generated at
// build time from the script's enumerations (tools/cmake/gen_mode_names.cmake),
// in their order of declaration.
#ifndef QOR_MODE_NAMES_H_
#define QOR_MODE_NAMES_H_

#include <cstddef>
#include <cstdint>

namespace extension {
namespace qor {

struct ModeName {
  int32_t value;
  const char* name;
};

extern const ModeName kServiceModeNames[];
extern const size_t kServiceModeNamesCount;
extern const ModeName kAntennaModeNames[];
extern const size_t kAntennaModeNamesCount;

}  // namespace qor
}  // namespace extension

#endif  // QOR_MODE_NAMES_H_
