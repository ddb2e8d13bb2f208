// HandleModule: what every module that keeps TV-service objects behind
// handles has in common, written once. From the module's registry traits
// (see handle_registry.h) it gives the create and destroy task builders, the
// lookup and the teardown. A module's class derives from HandleModule<Traits>
// and adds only the commands that are its own; the command list names
// `AVControl::Module::CreateBuilder` and the like directly.
//
// Beyond what the registry reads, the traits give:
//   static constexpr const char* kModule;     "AVControl": names the teardown
//   static constexpr const char* kHandleArg;  "avControlHandle": the destroy's argument
//   static constexpr bool kLogBuilders;       builders log the create/destroy tag
// A create whose client function takes a pipeline reads "pipeline" from the
// arguments; one without takes none.
#ifndef QOR_HANDLE_MODULE_H_
#define QOR_HANDLE_MODULE_H_

#include <picojson.h>
#include <qor_api.h>

#include <atomic>
#include <type_traits>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/handle_registry.h"
#include "qor/task.h"

namespace extension {
namespace qor {

// The teardowns of every registry that has been used, run together when a
// page's manager goes away. They run in the order of the module names, so
// the order does not hang on which module happened to be used first.
//
// RunAll runs inside a destructor, where an allocation failure would end
// the process; so the list allocates nothing: each module brings its entry
// (a static of its own), which links into the list once and stays for the
// whole process.
class ModuleTeardowns {
 public:
  struct Entry {
    Entry(const char* module_in, void (*teardown_in)())
        : module(module_in), teardown(teardown_in) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    const char* const module;
    void (*const teardown)();
    // Set once by Add, before the entry is published; read by RunAll.
    std::atomic<Entry*> next{nullptr};
  };
  // Links `entry` in by module name; an entry is added once.
  static void Add(Entry* entry);
  static void RunAll();
};

template <typename Traits>
class HandleModule {
 public:
  // What the module's class and its users name: `AVControl::Module`,
  // `AVControl::Ref`.
  using Module = HandleModule;
  using Registry = HandleRegistry<Traits>;
  using Ref = typename Registry::Ref;

  // The module's one registry, made on first use, which also enlists its
  // teardown. It guards itself (see handle_registry.h): the calling thread,
  // the worker and the teardown may reach it at once.
  //
  // Never destroyed, like the teardown list and the signal table: a registry
  // first used after the common worker was made would otherwise be destroyed
  // at exit before that worker joins, while a job still queued may look it up.
  static Registry& registry() {
    static Registry* const instance = new Registry();
    static ModuleTeardowns::Entry entry(Traits::kModule, &Dispose);
    static const bool enlisted = (ModuleTeardowns::Add(&entry), true);
    static_cast<void>(enlisted);
    return *instance;
  }

  static Task CreateBuilder(const picojson::value& args) {
    if (Traits::kLogBuilders) LoggerI("%s", Traits::kCreateTag);
    if constexpr (std::is_invocable_v<decltype(&Traits::Create), QORM_SPipeline>) {
      QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
      return [pipeline] { return registry().Create(pipeline); };
    } else {
      return [] { return registry().Create(); };
    }
  }

  static Task DestroyBuilder(const picojson::value& args) {
    if (Traits::kLogBuilders) LoggerI("%s", Traits::kDestroyTag);
    int handle = ArgsHelper(args).GetArg<int>(Traits::kHandleArg);
    return [handle] { return registry().Destroy(handle); };
  }

  static Ref Lookup(int handle) { return registry().Lookup(handle); }

  // A module whose teardown must do more specialises this member.
  static void Dispose() { registry().Dispose(); }
};

}  // namespace qor
}  // namespace extension

#endif  // QOR_HANDLE_MODULE_H_
