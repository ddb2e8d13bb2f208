// The TV-service client library's contract: the behaviours the product
// relies on, checked by calling the library directly (QORM_ functions), so
// they run even where the platform refuses this program the API's privilege.
// Each check names the product code that relies on it. What a library may
// choose freely, and the product does not rely on, is not checked here.
#include <qor_api.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit.h"

namespace conformance {
namespace {

// A library object destroyed with its family's destroy, whose answer is
// checked by the caller through Release (or ignored on an early exit).
template <class Handle, QORM_EError (*Destroy)(Handle)>
class Owned {
 public:
  // Takes the handle as given, NULL included; the destructor skips NULL, so a failed create that a
  // later Require rejects leaves nothing to destroy.
  explicit Owned(Handle handle) : handle_(handle) {}
  ~Owned() {
    // The destroy's code is dropped here; this path runs when a check ends early through a thrown
    // CheckFailed or CheckSkipped, and only Release hands the code back.
    if (handle_ != nullptr) Destroy(handle_);
  }
  // Copying is deleted so one handle never has two owners that would each destroy it.
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Handle get() const { return handle_; }
  // Clears the stored handle before destroying, so the destructor that runs later does nothing;
  // the caller gets the destroy's code to check with Require.
  QORM_EError Release() {
    Handle handle = handle_;
    handle_ = nullptr;
    return Destroy(handle);
  }

 private:
  Handle handle_;
};

using String = Owned<QORM_HString, QORM_HString_Destroy>;
using WString = Owned<QORM_HWString, QORM_HWString_Destroy>;
using Vector = Owned<QORM_HObjectVector, QORM_HObjectVector_Destroy>;
using Data = Owned<QORM_HServiceData, QORM_HServiceData_Destroy>;
using Criteria = Owned<QORM_HCriteriaHelper, QORM_HCriteriaHelper_Destroy>;
using Navigation = Owned<QORM_IServiceNavigation, QORM_IServiceNavigation_Destroy>;
using Subscriber = Owned<QORM_ISignalSubscriber, QORM_ISignalSubscriber_Destroy>;

// Copies the options' PipelineId into the library's struct, so every check addresses the pipeline
// the run was configured with (profile type 1 and screen 0 when the options keep their defaults).
QORM_SPipeline PipelineOf(const Context& context) {
  QORM_SPipeline pipeline;
  pipeline.profileType = context.options().pipeline.profile_type;
  pipeline.screenId = context.options().pipeline.screen_id;
  return pipeline;
}

// The TV mode passed to every GetServiceList and GetCurrentServiceInfo call in this file; its
// values are used as they stand.
const QORM_STvMode kOwnMode = {-2, -2};

// Formats a code for failure messages: the number, then a space and the library's name for it;
// when ToString answers NULL only the number is printed.
std::string Code(QORM_EError code) {
  const char* name = QORM_EError_ToString(code);
  return std::to_string(code) + (name != nullptr ? std::string(" ") + name : "");
}

// Every service data object of the pipeline's full list, owned by the caller.
std::vector<std::unique_ptr<Data>> ListAll(Context& context) {
  // All three objects are owned before the Require, so a NULL from one create still destroys the
  // others as the throw unwinds.
  Navigation navigation(QORM_IServiceNavigation_Create(PipelineOf(context)));
  Criteria criteria(QORM_HCriteriaHelper_Create());
  Vector vector(QORM_HObjectVector_Create());
  context.Require(navigation.get() && criteria.get() && vector.get(), "a create answered NULL");
  QORM_EError listed = QORM_IServiceNavigation_GetServiceList(navigation.get(), criteria.get(),
                                                              kOwnMode, 2, false, vector.get());
  context.Require(listed == 0, "GetServiceList: " + Code(listed));
  // Each element gets its own owner at once, so the caller destroys every service object even if
  // it stops part way; the vector is destroyed when ListAll returns, which relies on elements
  // outliving it, as ServiceListOwnership checks.
  std::vector<std::unique_ptr<Data>> services;
  uint32_t size = QORM_HObjectVector_Size(vector.get());
  for (uint32_t i = 0; i < size; ++i) {
    services.push_back(std::make_unique<Data>(
        static_cast<QORM_HServiceData>(QORM_HObjectVector_Get(vector.get(), i))));
  }
  return services;
}

void ErrorNames(Context& context) {
  // The named codes plus three plain integers, INT32_MIN among them: ToString must answer some
  // non-empty text for any value passed, not only for the listed constants.
  const QORM_EError codes[] = {QORM_ERROR_NONE,
                               QORM_ERROR_NOT_PERMITTED,
                               QORM_ERROR_OUT_OF_MEMORY,
                               QORM_ERROR_INVALID_PARAMETER,
                               QORM_ERROR_NO_DATA_AVAILABLE,
                               QORM_ERROR_NO_DATA,
                               QORM_ERROR_NOT_SUPPORTED,
                               QORM_ERROR_API_FAILED,
                               QORM_ERROR_IPC_FAILED,
                               12345,
                               -99999,
                               INT32_MIN};
  for (QORM_EError code : codes) {
    const char* name = QORM_EError_ToString(code);
    // NULL and an empty string both fail, since Code and the failure messages print the name.
    context.Require(name != nullptr && *name != '\0',
                    "EError_ToString(" + std::to_string(code) + ") answered no name");
  }
}

void ObjectsCreateAndDestroy(Context& context) {
  QORM_SPipeline pipeline = PipelineOf(context);
  // One object family as type-erased create and destroy calls, so a single loop can check all
  // twelve families alike.
  struct Family {
    const char* name;
    std::function<void*()> create;
    std::function<QORM_EError(void*)> destroy;
  };
  // Families whose create takes a pipeline capture the run's pipeline by value; the others create
  // without arguments.
  const Family families[] = {
      {"HString", [] { return static_cast<void*>(QORM_HString_Create()); },
       [](void* p) { return QORM_HString_Destroy(static_cast<QORM_HString>(p)); }},
      {"HWString", [] { return static_cast<void*>(QORM_HWString_Create()); },
       [](void* p) { return QORM_HWString_Destroy(static_cast<QORM_HWString>(p)); }},
      {"HObjectVector", [] { return static_cast<void*>(QORM_HObjectVector_Create()); },
       [](void* p) { return QORM_HObjectVector_Destroy(static_cast<QORM_HObjectVector>(p)); }},
      {"HServiceData", [] { return static_cast<void*>(QORM_HServiceData_Create()); },
       [](void* p) { return QORM_HServiceData_Destroy(static_cast<QORM_HServiceData>(p)); }},
      {"HCriteriaHelper", [] { return static_cast<void*>(QORM_HCriteriaHelper_Create()); },
       [](void* p) { return QORM_HCriteriaHelper_Destroy(static_cast<QORM_HCriteriaHelper>(p)); }},
      {"IServiceNavigation",
       [pipeline] { return static_cast<void*>(QORM_IServiceNavigation_Create(pipeline)); },
       [](void* p) {
         return QORM_IServiceNavigation_Destroy(static_cast<QORM_IServiceNavigation>(p));
       }},
      {"IService", [] { return static_cast<void*>(QORM_IService_Create()); },
       [](void* p) { return QORM_IService_Destroy(static_cast<QORM_IService>(p)); }},
      {"IAVControl", [pipeline] { return static_cast<void*>(QORM_IAVControl_Create(pipeline)); },
       [](void* p) { return QORM_IAVControl_Destroy(static_cast<QORM_IAVControl>(p)); }},
      {"IVideoControl",
       [pipeline] { return static_cast<void*>(QORM_IVideoControl_Create(pipeline)); },
       [](void* p) { return QORM_IVideoControl_Destroy(static_cast<QORM_IVideoControl>(p)); }},
      {"ILockControl",
       [pipeline] { return static_cast<void*>(QORM_ILockControl_Create(pipeline)); },
       [](void* p) { return QORM_ILockControl_Destroy(static_cast<QORM_ILockControl>(p)); }},
      {"ISourceControl",
       [pipeline] { return static_cast<void*>(QORM_ISourceControl_Create(pipeline)); },
       [](void* p) { return QORM_ISourceControl_Destroy(static_cast<QORM_ISourceControl>(p)); }},
      {"ISignalSubscriber", [] { return static_cast<void*>(QORM_ISignalSubscriber_Create()); },
       [](void* p) {
         return QORM_ISignalSubscriber_Destroy(static_cast<QORM_ISignalSubscriber>(p));
       }},
  };
  // Both objects are created before either is destroyed, so a library that hands back the same
  // live object twice fails the distinct check.
  for (const Family& family : families) {
    void* first = family.create();
    void* second = family.create();
    bool distinct = first != second;
    // Both objects are destroyed before any Require can throw, so a failing family leaks nothing;
    // a NULL is not passed to destroy and counts as code 0 here, leaving it to be reported by the
    // first Require.
    QORM_EError a = first != nullptr ? family.destroy(first) : 0;
    QORM_EError b = second != nullptr ? family.destroy(second) : 0;
    context.Require(first != nullptr && second != nullptr,
                    std::string(family.name) + "_Create answered NULL");
    context.Require(distinct, std::string(family.name) + "_Create answered one object twice");
    // When both destroys fail, the message shows the first one's code.
    context.Require(a == 0 && b == 0, std::string(family.name) + "_Destroy: " + Code(a ? a : b));
  }
}

void NarrowText(Context& context) {
  String text(QORM_HString_Create());
  context.Require(text.get() != nullptr, "HString_Create answered NULL");
  // Bytes the product passes through as UTF-8, non-ASCII and empty included.
  for (const std::string& value :
       {std::string("app.id"), std::string("T\xc3\xa9l\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xba"),
        std::string()}) {
    // Set is handed this copy's buffer, not value's, so value stays intact as the expected text
    // for the comparison below.
    std::string copy = value;
    QORM_EError set = QORM_HString_Set(text.get(), copy.c_str());
    context.Require(set == 0, "HString_Set: " + Code(set));
    copy.assign(copy.size(), '#');  // the library must have taken a copy
    const char* read = QORM_HString_Get(text.get());
    context.Require(read != nullptr && value == read,
                    "HString_Get answers other bytes than were set ('" + value + "')");
    // Size counts bytes without the terminator: the non-ASCII value must report its byte length,
    // not a count of characters, and the empty value must report 0.
    context.Require(QORM_HString_Size(text.get()) == value.size(),
                    "HString_Size is " + std::to_string(QORM_HString_Size(text.get())) + " for " +
                        std::to_string(value.size()) + " bytes");
  }
  // Released rather than left to the destructor so the destroy's code is checked.
  QORM_EError destroyed = text.Release();
  context.Require(destroyed == 0, "HString_Destroy: " + Code(destroyed));
}

void WideText(Context& context) {
  WString text(QORM_HWString_Create());
  context.Require(text.get() != nullptr, "HWString_Create answered NULL");
  // Before any Set the library may answer NULL or an empty text; only a non-zero size for a
  // never-set string fails.
  const uint16_t* before = QORM_HWString_Get(text.get());
  context.Require(before == nullptr || QORM_HWString_Size(text.get()) == 0,
                  "a never-set HWString has a size");
  // "Té" and a character beyond the first plane, as a surrogate pair; units
  // are handed over high byte first.
  const uint16_t host_units[] = {0x0054, 0x00e9, 0xd83d, 0xdcfa, 0};
  std::vector<uint16_t> units;
  // Each unit is laid out in memory high byte first whatever the host's byte order; for example
  // 0x00e9 becomes the bytes 00 e9, which a little-endian host reads as 0xe900.
  for (uint16_t unit : host_units) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(unit >> 8),
                                    static_cast<unsigned char>(unit & 0xff)};
    uint16_t stored;
    memcpy(&stored, bytes, sizeof(stored));
    units.push_back(stored);
  }
  QORM_EError set = QORM_HWString_Set(text.get(), units.data());
  context.Require(set == 0, "HWString_Set: " + Code(set));
  units.assign(units.size(), 0x2323);  // the library must have taken a copy
  const uint16_t* read = QORM_HWString_Get(text.get());
  uint32_t size = QORM_HWString_Size(text.get());
  context.Require(read != nullptr, "HWString_Get answered NULL after a set");
  // The terminating zero is not counted: four units set, so Size must be 4, the surrogate pair
  // counting as two units.
  context.Require(size == 4, "HWString_Size is " + std::to_string(size) + " for 4 units");
  for (uint32_t i = 0; i < size; ++i) {
    // Each unit read back is rebuilt from its two bytes high byte first, the inverse of the loop
    // above, so a unit matches host_units only when the library kept the bytes in order.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(read + i);
    uint16_t unit = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    context.Require(unit == host_units[i], "HWString unit " + std::to_string(i) + " reads " +
                                               std::to_string(unit) + ", set " +
                                               std::to_string(host_units[i]));
  }
  // Reads one unit past the counted ones, at index 4, since the Require above has pinned size to
  // 4.
  context.Require(read[size] == 0, "the HWString's units are not ended by a zero unit");
  QORM_EError destroyed = text.Release();
  context.Require(destroyed == 0, "HWString_Destroy: " + Code(destroyed));
}

void ServiceListOwnership(Context& context) {
  Navigation navigation(QORM_IServiceNavigation_Create(PipelineOf(context)));
  Criteria criteria(QORM_HCriteriaHelper_Create());
  context.Require(navigation.get() && criteria.get(), "a create answered NULL");
  // Both the vector and the elements are owned, so an early throw still destroys each of them
  // through its owner.
  auto vector = std::make_unique<Vector>(QORM_HObjectVector_Create());
  context.Require(vector->get() != nullptr, "HObjectVector_Create answered NULL");
  context.Require(QORM_HObjectVector_Size(vector->get()) == 0, "a new vector is not empty");
  // An out-of-range Get must answer NULL; on an empty vector index 0 is already past the end.
  context.Require(QORM_HObjectVector_Get(vector->get(), 0) == nullptr,
                  "Get(0) of an empty vector answered an object");
  QORM_EError listed = QORM_IServiceNavigation_GetServiceList(navigation.get(), criteria.get(),
                                                              kOwnMode, 2, false, vector->get());
  context.Require(listed == 0, "GetServiceList: " + Code(listed));
  uint32_t size = QORM_HObjectVector_Size(vector->get());
  // Skip throws, so with no service none of the steps below run.
  if (size == 0) context.Skip("the set lists no service");
  std::vector<std::unique_ptr<Data>> elements;
  for (uint32_t i = 0; i < size; ++i) {
    void* element = QORM_HObjectVector_Get(vector->get(), i);
    context.Require(element != nullptr,
                    "element " + std::to_string(i) + " of " + std::to_string(size) + " is NULL");
    // Each element is owned as soon as it is read, so those already taken are destroyed even if a
    // later NULL fails the check.
    elements.push_back(std::make_unique<Data>(static_cast<QORM_HServiceData>(element)));
  }
  // Indexes at and beyond the end, up to UINT32_MAX, must answer NULL, so a loop bounded by Size
  // never meets an object past it.
  for (uint32_t index : {size, size + 1, UINT32_MAX}) {
    context.Require(QORM_HObjectVector_Get(vector->get(), index) == nullptr,
                    "Get(" + std::to_string(index) + ") of a vector of " + std::to_string(size) +
                        " answered an object");
  }
  // The vector is destroyed before the elements are used again, so a successful id read below
  // shows they did not go with it.
  QORM_EError released = vector->Release();
  context.Require(released == 0, "HObjectVector_Destroy: " + Code(released));
  // The elements are the caller's: they outlive the vector.
  for (auto& element : elements) {
    // Only the read's success is checked; the id's value is not.
    uint64_t id = 0;
    QORM_EError read = QORM_HServiceData_GetServiceId(element->get(), &id);
    context.Require(read == 0,
                    "an element no longer answers after its vector's destroy: " + Code(read));
    QORM_EError destroyed = element->Release();
    context.Require(destroyed == 0, "HServiceData_Destroy of an element: " + Code(destroyed));
  }
  context.Note(std::to_string(size) + " elements");
}

void ServiceDataValues(Context& context) {
  Data data(QORM_HServiceData_Create());
  context.Require(data.get() != nullptr, "HServiceData_Create answered NULL");
  // All eight bytes differ and the top bit is set, so a round trip through a narrower or reordered
  // field would give another value.
  const uint64_t id = 0xfedcba9876543210ull;
  QORM_EError code = QORM_HServiceData_SetServiceId(data.get(), id);
  context.Require(code == 0, "SetServiceId: " + Code(code));
  uint64_t read_id = 0;
  code = QORM_HServiceData_GetServiceId(data.get(), &read_id);
  context.Require(code == 0 && read_id == id, "GetServiceId after a set: " + Code(code));
  // 65535 is the largest uint16_t, the top of the field's range.
  code = QORM_HServiceData_SetUShort(data.get(), 2, 65535);  // SDTAG_CHANNEL_NUMBER
  context.Require(code == 0, "SetUShort: " + Code(code));
  uint16_t number = 0;
  code = QORM_HServiceData_GetUShort(data.get(), 2, &number);
  context.Require(code == 0 && number == 65535, "GetUShort after a set: " + Code(code));
  // A negative value checks that the sign survives the round trip.
  code = QORM_HServiceData_SetInt(data.get(), 1, -7);  // SDTAG_CHANNEL_TYPE
  context.Require(code == 0, "SetInt: " + Code(code));
  int32_t type = 0;
  code = QORM_HServiceData_GetInt(data.get(), 1, &type);
  context.Require(code == 0 && type == -7, "GetInt after a set: " + Code(code));
  // 1 and the largest unsigned long long check both ends of the element range and that the order
  // is kept.
  const unsigned long long values[] = {1ull, 18446744073709551615ull};
  code = QORM_HServiceData_SetULLongVector(data.get(), 65, values, 2);  // SDTAG_BOUQUET_ID
  context.Require(code == 0, "SetULLongVector: " + Code(code));
  unsigned long long* read = nullptr;
  uint32_t count = 0;
  code = QORM_HServiceData_GetULLongVector(data.get(), 65, &read, &count);
  // The array is the caller's, released with free().
  std::unique_ptr<unsigned long long, void (*)(void*)> owned(read, free);
  context.Require(code == 0, "GetULLongVector: " + Code(code));
  context.Require(count == 2 && read != nullptr && read[0] == 1 && read[1] == values[1],
                  "GetULLongVector answers other values than were set");
  // A tag without a value answers a failure, not a made-up value.
  Data empty(QORM_HServiceData_Create());
  context.Require(empty.get() != nullptr, "HServiceData_Create answered NULL");
  int32_t unset = 12345;
  code = QORM_HServiceData_GetInt(empty.get(), 1, &unset);
  // Any non-zero code passes; which failure comes is the library's choice, but it must have a
  // name.
  context.Require(code != 0, "GetInt of a tag never set answered success");
  context.Require(QORM_EError_ToString(code) != nullptr, "the failure has no name");
}

void ListedServiceData(Context& context) {
  std::vector<std::unique_ptr<Data>> services = ListAll(context);
  // Skip throws, so with no service the loop never runs.
  if (services.empty()) context.Skip("the set lists no service");
  size_t vectors = 0, names = 0;
  for (auto& service : services) {
    // A long list can take a while, so a SIGINT may end the check between services.
    context.StopIfInterrupted();
    context.Require(service->get() != nullptr, "a listed element is NULL");
    unsigned long long* values = nullptr;
    uint32_t count = 0;
    // Tag 65 as in ServiceDataValues; a failure is accepted for services without the value, while
    // a success with a non-zero count must come with an array.
    QORM_EError code = QORM_HServiceData_GetULLongVector(service->get(), 65, &values, &count);
    std::unique_ptr<unsigned long long, void (*)(void*)> owned(values, free);
    if (code == 0) {
      context.Require(count == 0 || values != nullptr,
                      "a vector of " + std::to_string(count) + " values came as NULL");
      ++vectors;
    }
    // A fresh wide string per service, destroyed when the iteration ends.
    WString name(QORM_HWString_Create());
    // A success must leave text in the string; a failure must have a name.
    code = QORM_IServiceUtility_GetServiceNameByPreferredLanguage(service->get(), 0, name.get());
    if (code == 0) {
      context.Require(QORM_HWString_Get(name.get()) != nullptr,
                      "GetServiceNameByPreferredLanguage succeeded and left no text");
      ++names;
    } else {
      context.Require(QORM_EError_ToString(code) != nullptr, "a failure without a name");
    }
    // Each service is released inside the loop so its destroy code is checked; services not
    // reached when the check throws are freed by their owners in services.
    QORM_EError destroyed = service->Release();
    context.Require(destroyed == 0, "HServiceData_Destroy: " + Code(destroyed));
  }
  // Shown after a pass: how many services answered each getter successfully.
  context.Note(std::to_string(services.size()) + " services, " + std::to_string(vectors) +
               " bouquet vectors, " + std::to_string(names) + " names");
}

// Counts the callbacks of one registration; after `closed` is set, any
// further callback is a late one.
struct SignalCounter {
  // Every callback of the registration, before and after closed.
  std::atomic<int> calls{0};
  // Callbacks that saw closed already set.
  std::atomic<int> late{0};
  // Set by the check only after the subscriber's destroy returned.
  std::atomic<bool> closed{false};
};

// The fields are atomics because the callback may run on another thread than the check that reads
// them.
void CountSignal(QORM_ESignal, QORM_SPipeline, void*, void* user) {
  auto* counter = static_cast<SignalCounter*>(user);
  counter->calls.fetch_add(1);
  // Since closed is set only after the destroy returned, a callback that reads it as true ran
  // after that return.
  if (counter->closed.load()) counter->late.fetch_add(1);
}

// Polls every 10 ms until value reaches at_least, answering false once timeout_ms (5000 by
// default) has passed; a SIGINT throws Interrupted out of the wait.
bool WaitFor(Context& context, const std::atomic<int>& value, int at_least) {
  auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(context.options().timeout_ms);
  while (value.load() < at_least) {
    context.StopIfInterrupted();
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void SignalsEndWithDestroy(Context& context) {
  QORM_SPipeline pipeline = PipelineOf(context);
  Navigation navigation(QORM_IServiceNavigation_Create(pipeline));
  Criteria criteria(QORM_HCriteriaHelper_Create());
  Data current(QORM_HServiceData_Create());
  String app(QORM_HString_Create());
  context.Require(navigation.get() && criteria.get() && current.get() && app.get(),
                  "a create answered NULL");
  QORM_HString_Set(app.get(), "");
  uint64_t id = 0;
  // Either the current service's info or its id being unreadable makes the check skip rather than
  // fail.
  if (QORM_IServiceNavigation_GetCurrentServiceInfo(navigation.get(), criteria.get(), kOwnMode,
                                                    current.get()) != 0 ||
      QORM_HServiceData_GetServiceId(current.get(), &id) != 0) {
    context.Skip("no service is current: nothing to tune again");
  }
  // Tuning the current service again leaves the set as it was.
  auto retune = [&] {
    return QORM_IServiceNavigation_SetService(navigation.get(), id, 1, false, app.get());
  };
  // The counter outlives the subscriber whatever happens: a late callback
  // must find it.
  static SignalCounter* const counter = new SignalCounter;
  // The static counter keeps counts from any earlier run in this process, so each run starts from
  // zero.
  counter->calls = 0;
  counter->late = 0;
  counter->closed = false;
  Subscriber subscriber(QORM_ISignalSubscriber_Create());
  context.Require(subscriber.get() != nullptr, "ISignalSubscriber_Create answered NULL");
  // Registers CountSignal for the run's pipeline with the counter as its user pointer.
  QORM_EError added = QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(subscriber.get(), 59, pipeline,
                                                                   CountSignal, counter);
  context.Require(added == 0, "Add_ReceivedSignal_Cb: " + Code(added));
  QORM_EError tuned = retune();
  context.Require(tuned == 0, "SetService (the current service again): " + Code(tuned));
  // At least one callback must arrive first, or a zero late count afterwards would prove nothing.
  context.Require(WaitFor(context, counter->calls, 1), "the tune brought no start signal");
  QORM_EError destroyed = subscriber.Release();
  context.Require(destroyed == 0, "ISignalSubscriber_Destroy: " + Code(destroyed));
  // Set only after the destroy returned, so callbacks still running during the destroy are not
  // counted as late.
  counter->closed = true;
  // A second tune produces callbacks again if the registration had survived the destroy.
  tuned = retune();
  context.Require(tuned == 0, "SetService: " + Code(tuned));
  // A fixed 300 ms grace for late callbacks, independent of timeout_ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  context.Require(counter->late.load() == 0,
                  std::to_string(counter->late.load()) + " callbacks after the destroy returned");
}

// Each Registration appends to Registry during static initialization, in this order; all are in
// the contract group and need no product, and only the last changes state, so read-only mode skips
// it.
const Registration kChecks[] = {
    Registration("contract", "error_names", false, false, ErrorNames,
                 "src/qor/qor_common.cc NameOf: every error reply's name"),
    Registration(
        "contract", "create_destroy", false, false, ObjectsCreateAndDestroy,
        "src/qor/handle_module.h: a NULL create is an error, a destroy's code is answered"),
    Registration("contract", "narrow_text", false, false, NarrowText,
                 "src/qor/ServiceData.cc string getters and setters, setService's app id"),
    Registration("contract", "wide_text", false, false, WideText,
                 "src/qor/WString.cc and ServiceUtility.cc: names read with Get and Size"),
    Registration("contract", "service_list_ownership", false, false, ServiceListOwnership,
                 "src/qor/ServiceNavigation.cc GetServiceList: elements kept after the "
                 "vector's destroy, Get and Size bound the loop"),
    Registration("contract", "service_data_values", false, false, ServiceDataValues,
                 "src/qor/ServiceData.cc getters and setters: values round trip, vectors "
                 "released with free(), a missing value is a failure"),
    Registration("contract", "listed_service_data", false, false, ListedServiceData,
                 "src/qor/ServiceData.cc vector getter and ServiceUtility.cc getServiceName on "
                 "listed services"),
    Registration("contract", "signals_end_with_destroy", true, false, SignalsEndWithDestroy,
                 "src/qor/SignalSubscriber.cc: registrations freed once the destroy is accepted"),
};

}  // namespace
}  // namespace conformance
