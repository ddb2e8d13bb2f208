// The script text handed to the runtime: src/qor/script/*.js joined at build
// time into a generated source (see tools/cmake/embed_script.cmake).
#ifndef QOR_QOR_API_JS_H_
#define QOR_QOR_API_JS_H_

namespace extension {
namespace qor {

// NUL-terminated.
extern const char kSource_qor_api[];

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_API_JS_H_
