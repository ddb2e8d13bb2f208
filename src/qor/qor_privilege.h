// The platform privilege an application needs for every command. A macro, so
// that the library, the host, the tests, the fuzz targets and the benchmarks
// all take the one text from here.
#ifndef QOR_QOR_PRIVILEGE_H_
#define QOR_QOR_PRIVILEGE_H_

#define QOR_PRIVILEGE "http://tizen.org/privilege/internal/default/platform"

#endif  // QOR_QOR_PRIVILEGE_H_
