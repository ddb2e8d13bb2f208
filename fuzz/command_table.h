// The kind of every argument of the library's commands, as the structured
// fuzz target builds messages from it. A row is optional knowledge: the
// target calls every command of the library's own list (qor/qor_commands.h),
// and one without a row gets arguments made up from the names it knows. A
// row must name a listed command on its path, in the list's order: the build
// fails otherwise.
#ifndef QOR_FUZZ_COMMAND_TABLE_H_
#define QOR_FUZZ_COMMAND_TABLE_H_

#include <stddef.h>

#include "qor/qor_commands.h"

namespace qorfuzz {

// The families of objects behind handles.
enum Family {
  // Marks an argument or row that has no family; the enumerators after it count from 0, so
  // kSubscriber is 0 and kStorage is 8.
  kNoFamily = -1,
  // Made by SignalSubscriber_signalSubscriberCreate with no arguments, and released by
  // SignalSubscriber_signalSubscriberDestroy; the callback commands take it as their first
  // argument.
  kSubscriber,
  // Made by ServiceNavigation_serviceNavigationCreate from a pipeline; every ServiceNavigation_
  // query and set command takes one as its first argument.
  kNavigation,
  kAVControl,
  kVideoControl,
  kLockControl,
  kSourceControl,
  // Made by CriteriaHelper_createCriteriaHelper with no arguments; the CriteriaHelper_ and
  // NavigationCriteria_ commands change it, and storage and navigation lookups read it.
  kCriteria,
  // Made without arguments, then passed to lookups such as
  // ServiceStorage_serviceStorageFindService and the ServiceNavigation_get commands as the object
  // they fill.
  kServiceData,
  kStorage,
  // Not a family of objects: as the enumerator after kStorage, it equals the number of real
  // families, 9.
  kFamilyKinds
};

// How the structured target builds the value of one argument; the kinds without a comment below
// are plain JSON values.
enum ArgKind {
  kHandle,  // a number naming an object of `family`
  kNumber,  // any number (tags, modes, values, ids)
  // True or false, as for cacheOnly, onoff, unlockStatus and includeDefaultCurrent.
  kBool,
  // Used for every service id, subId and referenceServiceId, and for the tagValue of
  // CriteriaHelper_addWhereULongLong, where the other addWhere commands take a kNumber.
  kU64Text,    // a 64-bit value as decimal text
  kText,       // free text
  kU64Vector,  // array of decimal texts
  kPipeline,   // {"profileType", "screenId"}
  kTvMode,     // {"antennaMode", "serviceMode"}
};

// One argument of a command: the key it has in the message, how its value is made, and, for a
// kHandle only, the family its object must belong to; QF_A sets family to kNoFamily for every
// other kind.
struct Arg {
  const char* name;
  ArgKind kind;
  Family family;
};

// Everything the structured target knows about one command. A command has at most one row, and
// RowsFollowTheList checks each row's name and async against the library's list at compile time.
struct CommandRow {
  const char* name;
  // Must equal the path the library's list gives the command, true for CommandPath::Async; a row
  // that differs stops the build.
  bool async;
  // In every row here at most one of creates and destroys is set; each create takes no handle, and
  // each destroy takes the one handle of the family it releases.
  Family creates;   // the family a create makes, else kNoFamily
  Family destroys;  // the family a destroy releases, else kNoFamily
  // How many leading entries of args are used, 0 to 5 in these rows. The slots past it are
  // zero-filled by the aggregate initialiser: a null name, kind kHandle and family 0, which is
  // kSubscriber and not kNoFamily. Only the first arg_count slots are real arguments.
  size_t arg_count;
  // Six slots, one more than the longest row, getServiceList, setService and the previous and next
  // service queries with five each, needs.
  Arg args[6];
};

// Builds an Arg of kind kHandle whose object must belong to the given family.
#define QF_H(name, family) \
  { name, kHandle, family }
// Builds an Arg of any other kind; its family is always kNoFamily.
#define QF_A(name, kind) \
  { name, kind, kNoFamily }

// clang-format off
constexpr CommandRow kCommands[] = {
  {"QORManager_getVersion", false, kNoFamily, kNoFamily, 0, {}},
  {"SignalSubscriber_signalSubscriberCreate", false, kSubscriber, kNoFamily, 0, {}},
  {"SignalSubscriber_signalSubscriberDestroy", false, kNoFamily, kSubscriber, 1, {QF_H("subscriberHandle", kSubscriber)}},
  {"SignalSubscriber_addReceivedSignalCallback", false, kNoFamily, kNoFamily, 4,
   {QF_H("subscriberHandle", kSubscriber), QF_A("signal", kNumber), QF_A("pipeline", kPipeline), QF_A("watchId", kNumber)}},
  {"SignalSubscriber_removeReceivedSignalCallback", false, kNoFamily, kNoFamily, 3,
   {QF_H("subscriberHandle", kSubscriber), QF_A("signal", kNumber), QF_A("pipeline", kPipeline)}},
  {"ServiceNavigation_serviceNavigationCreate", false, kNavigation, kNoFamily, 1, {QF_A("pipeline", kPipeline)}},
  {"ServiceNavigation_serviceNavigationDestroy", false, kNoFamily, kNavigation, 1, {QF_H("serviceNavigationHandle", kNavigation)}},
  {"ServiceUtility_getServiceName", false, kNoFamily, kNoFamily, 1, {QF_H("serviceDataHandle", kServiceData)}},
  {"AVControl_avControlCreate", false, kAVControl, kNoFamily, 1, {QF_A("pipeline", kPipeline)}},
  {"AVControl_avControlDestroy", false, kNoFamily, kAVControl, 1, {QF_H("avControlHandle", kAVControl)}},
  {"VideoControl_videoControlCreate", false, kVideoControl, kNoFamily, 1, {QF_A("pipeline", kPipeline)}},
  {"VideoControl_videoControlDestroy", false, kNoFamily, kVideoControl, 1, {QF_H("videoControlHandle", kVideoControl)}},
  {"LockControl_lockControlCreate", false, kLockControl, kNoFamily, 1, {QF_A("pipeline", kPipeline)}},
  {"LockControl_lockControlDestroy", false, kNoFamily, kLockControl, 1, {QF_H("lockControlHandle", kLockControl)}},
  {"SourceControl_sourceControlCreate", false, kSourceControl, kNoFamily, 1, {QF_A("pipeline", kPipeline)}},
  {"SourceControl_sourceControlDestroy", false, kNoFamily, kSourceControl, 1, {QF_H("sourceControlHandle", kSourceControl)}},
  {"CriteriaHelper_createCriteriaHelper", false, kCriteria, kNoFamily, 0, {}},
  {"CriteriaHelper_criteriaHelperDestroy", false, kNoFamily, kCriteria, 1, {QF_H("criteriaHelperHandle", kCriteria)}},
  {"CriteriaHelper_addWhereUShort", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber), QF_A("tagValue", kNumber)}},
  {"CriteriaHelper_addWhereInt", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber), QF_A("tagValue", kNumber)}},
  {"CriteriaHelper_addWhereULongLong", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber), QF_A("tagValue", kU64Text)}},
  {"CriteriaHelper_addWhereServiceId", false, kNoFamily, kNoFamily, 2,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("serviceId", kU64Text)}},
  {"CriteriaHelper_addWhereNotInt", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber), QF_A("tagValue", kNumber)}},
  {"CriteriaHelper_resetWhere", false, kNoFamily, kNoFamily, 2, {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber)}},
  {"CriteriaHelper_fetch", false, kNoFamily, kNoFamily, 2, {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber)}},
  {"CriteriaHelper_orderBy", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber), QF_A("sortOrder", kNumber)}},
  {"CriteriaHelper_groupBy", false, kNoFamily, kNoFamily, 2, {QF_H("criteriaHelperHandle", kCriteria), QF_A("tag", kNumber)}},
  {"NavigationCriteria_getDirectTuningCriteria", false, kNoFamily, kNoFamily, 4,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("major", kNumber), QF_A("minor", kNumber), QF_A("mode", kNumber)}},
  {"NavigationCriteria_getNavigationCriteria", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("sortmode", kNumber), QF_A("mode", kNumber)}},
  {"NavigationCriteria_getNavigationSubCriteria", false, kNoFamily, kNoFamily, 3,
   {QF_H("criteriaHelperHandle", kCriteria), QF_A("subId", kU64Text), QF_A("mode", kNumber)}},
  {"ServiceData_serviceDataCreate", false, kServiceData, kNoFamily, 0, {}},
  {"ServiceData_serviceDataDestroy", false, kNoFamily, kServiceData, 1, {QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceData_serviceDataGetBool", false, kNoFamily, kNoFamily, 2, {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetBool", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("value", kBool)}},
  {"ServiceData_serviceDataGetUShort", false, kNoFamily, kNoFamily, 2, {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetUShort", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("value", kNumber)}},
  {"ServiceData_serviceDataGetInt", false, kNoFamily, kNoFamily, 2, {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetInt", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("value", kNumber)}},
  {"ServiceData_serviceDataGetServiceId", false, kNoFamily, kNoFamily, 1, {QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceData_serviceDataSetServiceId", false, kNoFamily, kNoFamily, 2,
   {QF_H("serviceDataHandle", kServiceData), QF_A("serviceId", kU64Text)}},
  {"ServiceData_serviceDataGetString", false, kNoFamily, kNoFamily, 2, {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetString", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("text", kText)}},
  {"ServiceData_serviceDataGetWString", false, kNoFamily, kNoFamily, 2, {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetWString", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("wstring", kText)}},
  {"ServiceData_serviceDataGetULLongVector", false, kNoFamily, kNoFamily, 2,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber)}},
  {"ServiceData_serviceDataSetULLongVector", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceDataHandle", kServiceData), QF_A("tag", kNumber), QF_A("vector", kU64Vector)}},
  {"ServiceStorage_serviceStorageCreate", false, kStorage, kNoFamily, 0, {}},
  {"ServiceStorage_serviceStorageDestroy", false, kNoFamily, kStorage, 1, {QF_H("serviceStorageHandle", kStorage)}},
  {"ServiceStorage_serviceStorageFindService", false, kNoFamily, kNoFamily, 3,
   {QF_H("serviceStorageHandle", kStorage), QF_H("criteriaHelperHandle", kCriteria), QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceNavigation_getOptimumService", true, kNoFamily, kNoFamily, 4,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria), QF_A("tvMode", kTvMode),
    QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceNavigation_getCurrentServiceInfo", true, kNoFamily, kNoFamily, 4,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria),
    QF_H("serviceDataHandle", kServiceData), QF_A("tvMode", kTvMode)}},
  {"ServiceNavigation_getPreviousServiceInfo", true, kNoFamily, kNoFamily, 5,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria),
    QF_H("serviceDataHandle", kServiceData), QF_A("tvMode", kTvMode), QF_A("referenceServiceId", kU64Text)}},
  {"ServiceNavigation_getCurrentLumoServiceInfo", true, kNoFamily, kNoFamily, 4,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria),
    QF_H("serviceDataHandle", kServiceData), QF_A("tvMode", kTvMode)}},
  {"ServiceNavigation_getNextServiceInfo", true, kNoFamily, kNoFamily, 5,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria),
    QF_H("serviceDataHandle", kServiceData), QF_A("tvMode", kTvMode), QF_A("referenceServiceId", kU64Text)}},
  {"ServiceNavigation_setService", true, kNoFamily, kNoFamily, 5,
   {QF_H("serviceNavigationHandle", kNavigation), QF_A("serviceId", kU64Text), QF_A("changeDirection", kNumber),
    QF_A("cacheOnly", kBool), QF_A("appId", kText)}},
  {"ServiceNavigation_setNextService", true, kNoFamily, kNoFamily, 3,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria), QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceNavigation_setPreviousService", true, kNoFamily, kNoFamily, 3,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria), QF_H("serviceDataHandle", kServiceData)}},
  {"ServiceNavigation_getServiceList", true, kNoFamily, kNoFamily, 5,
   {QF_H("serviceNavigationHandle", kNavigation), QF_H("criteriaHelperHandle", kCriteria), QF_A("tvMode", kTvMode),
    QF_A("serviceListType", kNumber), QF_A("includeDefaultCurrent", kBool)}},
  {"ServiceNavigation_getTvMode", true, kNoFamily, kNoFamily, 1, {QF_H("serviceNavigationHandle", kNavigation)}},
  {"AVControl_StartExclusiveAVSession", true, kNoFamily, kNoFamily, 1, {QF_H("avControlHandle", kAVControl)}},
  {"AVControl_MuteVideo", true, kNoFamily, kNoFamily, 3,
   {QF_H("avControlHandle", kAVControl), QF_A("mode", kNumber), QF_A("onoff", kBool)}},
  {"AVControl_MuteAudio", true, kNoFamily, kNoFamily, 3,
   {QF_H("avControlHandle", kAVControl), QF_A("mode", kNumber), QF_A("onoff", kBool)}},
  {"AVControl_EndExclusiveAVSession", true, kNoFamily, kNoFamily, 1, {QF_H("avControlHandle", kAVControl)}},
  {"VideoControl_getWindowId", true, kNoFamily, kNoFamily, 1, {QF_H("videoControlHandle", kVideoControl)}},
  {"VideoControl_setWindowId", true, kNoFamily, kNoFamily, 2,
   {QF_H("videoControlHandle", kVideoControl), QF_A("windowId", kNumber)}},
  {"VideoControl_setDefaultSize", true, kNoFamily, kNoFamily, 1, {QF_H("videoControlHandle", kVideoControl)}},
  {"LockControl_TemporaryServiceUnmute", true, kNoFamily, kNoFamily, 1, {QF_H("lockControlHandle", kLockControl)}},
  {"LockControl_SetTemporaryServiceChildUnlockStatus", true, kNoFamily, kNoFamily, 2,
   {QF_H("lockControlHandle", kLockControl), QF_A("unlockStatus", kBool)}},
  {"LockControl_GetTemporaryServiceChildUnlockStatus", true, kNoFamily, kNoFamily, 1, {QF_H("lockControlHandle", kLockControl)}},
  {"LockControl_SetTemporaryZEDariUnlockStatus", true, kNoFamily, kNoFamily, 2,
   {QF_H("lockControlHandle", kLockControl), QF_A("unlockStatus", kBool)}},
  {"LockControl_GetTemporaryZEDariUnlockStatus", true, kNoFamily, kNoFamily, 1, {QF_H("lockControlHandle", kLockControl)}},
  {"LockControl_SetTemporaryRatingUnlockLevel", true, kNoFamily, kNoFamily, 2,
   {QF_H("lockControlHandle", kLockControl), QF_A("ratingLevel", kNumber)}},
  {"SourceControl_getSourceState", true, kNoFamily, kNoFamily, 1, {QF_H("sourceControlHandle", kSourceControl)}},
};
// clang-format on

#undef QF_H
#undef QF_A

// Counted from the array, so a row added to kCommands needs no other change here.
constexpr size_t kCommandCount = sizeof(kCommands) / sizeof(kCommands[0]);

// The library's list, as the structured target picks its commands from it.
struct ListedCommand {
  // The command's name exactly as the list spells it, compared with row names by SameText.
  const char* name;
  // True only when the list puts the command on CommandPath::Async; every other path counts as not
  // async.
  bool async;
};

// QOR_COMMANDS calls this once per listed command with its name, path and builder; builder is not
// used here, and the trailing comma lets the calls form one initialiser list.
#define QF_LISTED(name, path, builder) \
  {name, extension::qor::CommandPath::path == extension::qor::CommandPath::Async},
// Holds the entries in the list's own order, which RowsFollowTheList relies on.
constexpr ListedCommand kListed[] = {QOR_COMMANDS(QF_LISTED)};
#undef QF_LISTED

// Counted from the array, so the check follows the list whenever qor/qor_commands.h changes.
constexpr size_t kListedCount = sizeof(kListed) / sizeof(kListed[0]);

// Equality of two NUL-terminated texts that works at compile time, where strcmp cannot be used.
// Neither pointer may be null.
constexpr bool SameText(const char* a, const char* b) {
  // Walks both texts while they agree; stopping at the end of a is enough, since a b that ended
  // there too would have differed at that character.
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  // True only if both ended together: for "ab" against "abc" the loop stops at the end of "ab" and
  // compares NUL with 'c', giving false.
  return *a == *b;
}

namespace internal {

// In order, so that a command has one row at most and a row misplaced by a
// merge is caught as well as a misspelt one.
constexpr bool RowsFollowTheList() {
  // A cursor into kListed that only moves forward, so the rows must appear in the list's order and
  // each listed command matches at most one row, unless the list names it twice.
  size_t listed = 0;
  // Each row must be matched further down the list than the row before it.
  for (size_t row = 0; row < kCommandCount; ++row) {
    while (listed < kListedCount && !SameText(kListed[listed].name, kCommands[row].name)) ++listed;
    // The cursor ran off the list: the row's name is misspelt, belongs to no listed command, comes
    // out of order or repeats a row already matched.
    if (listed == kListedCount) return false;
    // The name matched, but the row's async differs from the list's path.
    if (kListed[listed].async != kCommands[row].async) return false;
    // Consumes the matched entry, so a second row with the same name must find it again further
    // down.
    ++listed;
  }
  // Reached only when every row found its entry in order; an empty kCommands would pass too.
  return true;
}

}  // namespace internal

// Evaluated at compile time, so any mismatch between kCommands and the list stops the build with
// this message, not at fuzzing time.
static_assert(internal::RowsFollowTheList(),
              "every row must name a command of the library's list (qor/qor_commands.h), once, "
              "in its order and on its path");

// Client functions whose failure the structured target injects. When one of
// them fails, client objects of `family` may stay alive by design (a refused
// destroy; a list element the library never handed over), so the leak check
// skips that family for the input.
struct FaultRow {
  // Name of the client library function that the structured target makes fail.
  const char* function;
  // A text naming a live-object family, such as "HServiceData", not a value of the Family enum.
  // With nullptr no family is skipped, and the leak check covers every family for that input.
  const char* family;  // the live-object family a refused destroy leaves, or nullptr
};

// clang-format off
const FaultRow kFaults[] = {
  {"QORM_HString_Destroy", "HString"},
  {"QORM_HWString_Destroy", "HWString"},
  {"QORM_HObjectVector_Destroy", "HObjectVector"},
  {"QORM_HServiceData_Destroy", "HServiceData"},
  {"QORM_HCriteriaHelper_Destroy", "HCriteriaHelper"},
  {"QORM_IServiceNavigation_Destroy", "IServiceNavigation"},
  {"QORM_IService_Destroy", "IService"},
  {"QORM_IAVControl_Destroy", "IAVControl"},
  {"QORM_IVideoControl_Destroy", "IVideoControl"},
  {"QORM_ILockControl_Destroy", "ILockControl"},
  {"QORM_ISourceControl_Destroy", "ISourceControl"},
  {"QORM_ISignalSubscriber_Destroy", "ISignalSubscriber"},
  {"QORM_HString_Create", nullptr},
  {"QORM_HString_Set", nullptr},
  {"QORM_HString_Get", nullptr},
  {"QORM_HWString_Create", nullptr},
  {"QORM_HWString_Set", nullptr},
  {"QORM_HWString_Get", nullptr},
  {"QORM_HWString_Size", nullptr},
  {"QORM_HObjectVector_Create", nullptr},
  // A list element the product never got a pointer to stays with nobody.
  {"QORM_HObjectVector_Get", "HServiceData"},
  {"QORM_HObjectVector_Size", "HServiceData"},
  {"QORM_HServiceData_Create", nullptr},
  {"QORM_HServiceData_GetString", nullptr},
  {"QORM_HServiceData_GetWString", nullptr},
  {"QORM_HServiceData_SetWString", nullptr},
  {"QORM_HServiceData_GetULLongVector", nullptr},
  {"QORM_HCriteriaHelper_Create", nullptr},
  {"QORM_IServiceNavigation_Create", nullptr},
  {"QORM_IServiceNavigation_GetServiceList", nullptr},
  {"QORM_IServiceNavigation_SetService", nullptr},
  {"QORM_IServiceUtility_GetServiceNameByPreferredLanguage", nullptr},
  {"QORM_ISignalSubscriber_Create", nullptr},
  {"QORM_ISignalSubscriber_Add_ReceivedSignal_Cb", nullptr},
  {"QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb", nullptr},
  {"QORM_ILockControl_GetTemporaryServiceChildUnlockStatus", nullptr},
  {"QORM_ISourceControl_GetSourceState", nullptr},
  {"QORM_IVideoControl_GetWindowId", nullptr},
  {"QORM_EError_ToString", nullptr},
};
// clang-format on

constexpr size_t kFaultCount = sizeof(kFaults) / sizeof(kFaults[0]);

}  // namespace qorfuzz

#endif  // QOR_FUZZ_COMMAND_TABLE_H_
