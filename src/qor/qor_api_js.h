// The script text handed to the runtime: src/qor/script/*.js joined at build
// time into a generated source (see tools/cmake/embed_script.cmake).
#ifndef QOR_QOR_API_JS_H_
#define QOR_QOR_API_JS_H_

namespace extension {
namespace qor {

// NUL-terminated; kSource_qor_api_size counts the characters before the NUL.
extern const char kSource_qor_api[];
extern const unsigned kSource_qor_api_size;

}  // namespace qor
}  // namespace extension

#endif  // QOR_QOR_API_JS_H_
