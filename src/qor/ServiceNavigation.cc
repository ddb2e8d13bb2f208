/*
 * Tasks for a TV service navigation object: reading the TV mode, listing services, filling a
 * service data object with the current, optimum, next or previous service, and tuning to a
 * service. Builders read the JSON arguments on the calling thread into small structs. RunInfo,
 * RunNeighbour and RunStep then look the navigation, criteria and service data handles up in three
 * registries and make one client call. GetServiceList is the command here that creates handles:
 * the library fills a temporary object vector, its elements are registered in ServiceData's
 * registry, and their handles are the answer. GetAntennaMode and GetServiceMode map enum values to
 * script names through the tables in mode_names.h.
 */
#include "qor/ServiceNavigation.h"

#include <cstring>
#include <string>
#include <vector>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/CriteriaHelper.h"
#include "qor/ServiceData.h"
#include "qor/mode_names.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

// Shared message for a handle that does not resolve to an object.
constexpr const char* kArgMissing = "arg nullptr!";

// The script's key of `value`, or null when the enumeration has none.
const char* NameOf(const ModeName* names, size_t count, int32_t value) {
  // Linear scan; the first entry with a matching value wins, so duplicate values in a table
  // resolve to the earlier name.
  for (size_t i = 0; i < count; ++i) {
    if (names[i].value == value) return names[i].name;
  }
  return nullptr;
}

// The info commands: fill a service data object with the service the
// criteria pick (current, current streaming, optimum).
struct InfoArgs {
  // The three fields below are handles, resolved through their modules' registries when the task
  // runs.
  int navigation;
  int criteria;
  int data;
  QORM_STvMode tv_mode;
};

// The next/previous info commands also take the reference service.
struct NeighbourArgs {
  InfoArgs info;
  // Id of the service the next or previous step starts from.
  uint64_t reference_id;
};

// setNextService / setPreviousService.
struct StepArgs {
  int navigation;
  int criteria;
  int data;
};

// Reads tvMode after serviceDataHandle; ReadOptimumArgs reads the same four keys with those two
// swapped and fills the same fields.
InfoArgs ReadInfoArgs(const ArgsHelper& args) {
  InfoArgs read;
  read.navigation = args.GetArg<int>("serviceNavigationHandle");
  read.criteria = args.GetArg<int>("criteriaHelperHandle");
  read.data = args.GetArg<int>("serviceDataHandle");
  read.tv_mode = args.GetArg<QORM_STvMode>("tvMode");
  return read;
}

// getOptimumService sends the TV mode before the service data.
InfoArgs ReadOptimumArgs(const ArgsHelper& args) {
  InfoArgs read;
  read.navigation = args.GetArg<int>("serviceNavigationHandle");
  read.criteria = args.GetArg<int>("criteriaHelperHandle");
  read.tv_mode = args.GetArg<QORM_STvMode>("tvMode");
  read.data = args.GetArg<int>("serviceDataHandle");
  return read;
}

NeighbourArgs ReadNeighbourArgs(const ArgsHelper& args) {
  NeighbourArgs read;
  // The shared four keys first, then the reference id as a 64-bit value.
  read.info = ReadInfoArgs(args);
  read.reference_id = args.GetArg<unsigned long long>("referenceServiceId");
  return read;
}

StepArgs ReadStepArgs(const ArgsHelper& args) {
  StepArgs read;
  read.navigation = args.GetArg<int>("serviceNavigationHandle");
  read.criteria = args.GetArg<int>("criteriaHelperHandle");
  read.data = args.GetArg<int>("serviceDataHandle");
  return read;
}

void LogInfoArgs(const char* tag, const InfoArgs& a) {
  LoggerI("%s navigation: %d, criteria: %d, serviceData: %d, antennaMode: %d, serviceMode: %d", tag,
          a.navigation, a.criteria, a.data, a.tv_mode.antennaMode, a.tv_mode.serviceMode);
}

using InfoCall = QORM_EError (*)(QORM_IServiceNavigation, QORM_HCriteriaHelper, QORM_STvMode,
                                 QORM_HServiceData);
using NeighbourCall = QORM_EError (*)(QORM_IServiceNavigation, QORM_HCriteriaHelper, QORM_STvMode,
                                      uint64_t, QORM_HServiceData);
using StepCall = QORM_EError (*)(QORM_IServiceNavigation, QORM_HCriteriaHelper, QORM_HServiceData);

QORResult RunInfo(const char* tag, const char* function, InfoCall call, const InfoArgs& a) {
  LogInfoArgs(tag, a);
  auto navigation = ServiceNavigation::Module::Lookup(a.navigation);
  auto criteria = CriteriaHelper::Module::Lookup(a.criteria);
  auto data = ServiceData::Module::Lookup(a.data);
  // Any of the three handles missing makes the answer a kArgMissing failure; the answer is the
  // first failure in the chain, or the call's code.
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function, [&] { return call(navigation.get(), criteria.get(), a.tv_mode, data.get()); })
      .Answer();
}

QORResult RunNeighbour(const char* tag, const char* function, NeighbourCall call,
                       const NeighbourArgs& a) {
  // The reference id is logged separately, since LogInfoArgs knows only the shared fields.
  LogInfoArgs(tag, a.info);
  LoggerI("%s referenceServiceId: %llu", tag, static_cast<unsigned long long>(a.reference_id));
  auto navigation = ServiceNavigation::Module::Lookup(a.info.navigation);
  auto criteria = CriteriaHelper::Module::Lookup(a.info.criteria);
  auto data = ServiceData::Module::Lookup(a.info.data);
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function,
            [&] {
              return call(navigation.get(), criteria.get(), a.info.tv_mode, a.reference_id,
                          data.get());
            })
      .Answer();
}

// The step commands carry no TV mode and no reference service, only the three handles.
QORResult RunStep(const char* tag, const char* function, StepCall call, const StepArgs& a) {
  LoggerI("%s navigation: %d, criteria: %d, serviceData: %d", tag, a.navigation, a.criteria,
          a.data);
  auto navigation = ServiceNavigation::Module::Lookup(a.navigation);
  auto criteria = CriteriaHelper::Module::Lookup(a.criteria);
  auto data = ServiceData::Module::Lookup(a.data);
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function, [&] { return call(navigation.get(), criteria.get(), data.get()); })
      .Answer();
}

}  // namespace

// Both a value absent from the table and AUTO give ANTENNA_MODE_UNDEFINED; any other listed value
// gives its own name.
std::string ServiceNavigation::GetAntennaMode(const QORM_EAntennaMode& mode) {
  // The TV reports the antenna it resolved: AUTO has no name of its own here.
  const char* name = NameOf(kAntennaModeNames, kAntennaModeNamesCount, mode);
  if (name == nullptr || std::strcmp(name, "ANTENNA_MODE_AUTO") == 0) {
    return "ANTENNA_MODE_UNDEFINED";
  }
  return name;
}

std::string ServiceNavigation::GetServiceMode(const QORM_EServiceMode& mode) {
  const char* name = NameOf(kServiceModeNames, kServiceModeNamesCount, mode);
  // A value absent from the table gives SERVICE_MODE_UNKNOWN.
  return name != nullptr ? name : "SERVICE_MODE_UNKNOWN";
}

Task ServiceNavigation::GetTvMode(const picojson::value& args) {
  int handle = ArgsHelper(args).GetArg<int>("serviceNavigationHandle");
  return [handle] {
    LoggerI("[GetTvMode] navigation: %d", handle);
    Ref navigation = Module::Lookup(handle);
    // Zeroed so that the struct holds defined values before the client writes it.
    QORM_STvMode mode{};
    return ClientCall("[GetTvMode]")
        .Require(kArgMissing, navigation)
        .Call("QORM_IServiceNavigation_GetTvMode",
              [&] { return QORM_IServiceNavigation_GetTvMode(navigation.get(), &mode); })
        .Answer([&] {
          // The answer is an object with two string keys, antennaMode and serviceMode.
          picojson::object names;
          names["antennaMode"] = picojson::value(GetAntennaMode(mode.antennaMode));
          names["serviceMode"] = picojson::value(GetServiceMode(mode.serviceMode));
          LoggerI("[GetTvMode] return success");
          return picojson::value(std::move(names));
        });
  };
}

Task ServiceNavigation::GetServiceList(const picojson::value& args) {
  ArgsHelper helper(args);
  int navigation_handle = helper.GetArg<int>("serviceNavigationHandle");
  int criteria_handle = helper.GetArg<int>("criteriaHelperHandle");
  QORM_STvMode tv_mode = helper.GetArg<QORM_STvMode>("tvMode");
  auto list_type = static_cast<QORM_EServiceListType>(helper.GetArg<int>("serviceListType"));
  bool include_default_current = helper.GetArg<bool>("includeDefaultCurrent");
  // Every argument is captured by value, because the task runs after args is gone.
  return [=] {
    LoggerI(
        "[GetServiceList] navigation: %d, criteria: %d, antennaMode: %d, serviceMode: %d, "
        "serviceListType: %d, includeDefaultCurrent: %d",
        navigation_handle, criteria_handle, tv_mode.antennaMode, tv_mode.serviceMode, list_type,
        include_default_current);
    Ref navigation = Module::Lookup(navigation_handle);
    CriteriaHelper::Ref criteria = CriteriaHelper::Module::Lookup(criteria_handle);
    ClientCall call("[GetServiceList]");
    // Only navigation and criteria are required here; the list needs no service data handle.
    if (call.Require(kArgMissing, navigation, criteria).code() != 0) return call.Answer();

    TempObjectVector services(QORM_HObjectVector_Create());
    // A null vector means the create failed, and the answer is an invalid-parameter failure
    // without any client call.
    if (!services) {
      LoggerE("[GetServiceList] return failure 1");
      return EmptyResult(QORM_ERROR_INVALID_PARAMETER);
    }
    call.Call("QORM_IServiceNavigation_GetServiceList", [&] {
      return QORM_IServiceNavigation_GetServiceList(navigation.get(), criteria.get(), tv_mode,
                                                    list_type, include_default_current,
                                                    services.get());
    });
    if (call.code() != 0) return call.Answer();

    // The elements are ours until the registry takes them; when it cannot,
    // every one of them is released here, or nobody would.
    uint32_t size = QORM_HObjectVector_Size(services.get());
    // Destroys every non-null element as service data; it is used only on the paths where the
    // registry has not taken them.
    auto release_elements = [&] {
      for (uint32_t index = 0; index < size; ++index) {
        void* element = QORM_HObjectVector_Get(services.get(), index);
        if (element != nullptr) QORM_HServiceData_Destroy(static_cast<QORM_HServiceData>(element));
      }
    };
    // Null slots are skipped, so the handle count can be below size: a vector of 3 with slot 1
    // null gives 2 handles.
    std::vector<void*> elements;
    int first = 0;
    // reserve, push_back and registration may throw; the elements are released first and the
    // exception is then passed on.
    try {
      elements.reserve(size);
      for (uint32_t index = 0; index < size; ++index) {
        void* element = QORM_HObjectVector_Get(services.get(), index);
        if (element != nullptr) elements.push_back(element);
      }
      first = ServiceData::RegisterServiceData(elements.data(), elements.size());
    } catch (...) {
      release_elements();
      throw;
    }
    // A first handle of 0 with elements means the handles ran out and the objects stayed ours; an
    // empty list gives an empty array instead.
    if (first == 0 && !elements.empty()) {
      release_elements();
      return QORResult(QORM_ERROR_OUT_OF_MEMORY, kNoHandlesLeftMessage);
    }
    picojson::array handles;
    handles.reserve(elements.size());
    for (size_t k = 0; k < elements.size(); ++k) {
      // Handles are consecutive from first: if first is 40 and there are three elements, the
      // answer is 40, 41, 42, sent as JSON numbers.
      handles.emplace_back(static_cast<double>(first) + static_cast<double>(k));
    }
    // The elements taken stay alive; a refused release of the vector itself
    // must not take the handles just issued away from the page.
    QORM_EError released = services.Destroy();
    // Only logged; the answer below is still success.
    if (released != 0) LoggerE("[GetServiceList] vector destroy res: %d", released);
    return SuccessResult(picojson::value(std::move(handles)));
  };
}

Task ServiceNavigation::GetCurrentServiceInfo(const picojson::value& args) {
  InfoArgs a = ReadInfoArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetCurrentServiceInfo]", "QORM_IServiceNavigation_GetCurrentServiceInfo",
                   QORM_IServiceNavigation_GetCurrentServiceInfo, a);
  };
}

Task ServiceNavigation::GetCurrentLumoServiceInfo(const picojson::value& args) {
  InfoArgs a = ReadInfoArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetCurrentLumoServiceInfo]",
                   "QORM_IServiceNavigation_GetCurrentLumoServiceInfo",
                   QORM_IServiceNavigation_GetCurrentLumoServiceInfo, a);
  };
}

Task ServiceNavigation::GetOptimumService(const picojson::value& args) {
  InfoArgs a = ReadOptimumArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetOptimumService]", "QORM_IServiceNavigation_GetOptimumService",
                   QORM_IServiceNavigation_GetOptimumService, a);
  };
}

Task ServiceNavigation::GetNextServiceInfo(const picojson::value& args) {
  NeighbourArgs a = ReadNeighbourArgs(ArgsHelper(args));
  return [a] {
    return RunNeighbour("[GetNextServiceInfo]", "QORM_IServiceNavigation_GetNextServiceInfo",
                        QORM_IServiceNavigation_GetNextServiceInfo, a);
  };
}

Task ServiceNavigation::GetPreviousServiceInfo(const picojson::value& args) {
  NeighbourArgs a = ReadNeighbourArgs(ArgsHelper(args));
  return [a] {
    return RunNeighbour("[GetPreviousServiceInfo]",
                        "QORM_IServiceNavigation_GetPreviousServiceInfo",
                        QORM_IServiceNavigation_GetPreviousServiceInfo, a);
  };
}

Task ServiceNavigation::SetService(const picojson::value& args) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("serviceNavigationHandle");
  // Read as unsigned long long so the service id keeps all 64 bits.
  uint64_t service_id = helper.GetArg<unsigned long long>("serviceId");
  auto direction = static_cast<QORM_EServiceChangeDirection>(helper.GetArg<int>("changeDirection"));
  bool cache_only = helper.GetArg<bool>("cacheOnly");
  // The app id is copied into the task and handed to the client as a temporary text object.
  std::string app_id = helper.GetArg<std::string>("appId");
  return [handle, service_id, direction, cache_only, app_id] {
    LoggerI(
        "[SetService] navigation: %d, serviceId: %llu, changeDirection: %d, cacheOnly: %d, "
        "appId: %s",
        handle, static_cast<unsigned long long>(service_id), direction, cache_only, app_id.c_str());
    Ref navigation = Module::Lookup(handle);
    TempString app_text(QORM_HString_Create());
    ClientCall call("[SetService]");
    // The chain runs in order: Require, then fill the text, then tune; the first failure is the
    // one the answer carries.
    call.Require(kArgMissing, navigation, app_text)
        .Call("QORM_HString_Set", [&] { return QORM_HString_Set(app_text.get(), app_id.c_str()); })
        .Call("QORM_IServiceNavigation_SetService", [&] {
          return QORM_IServiceNavigation_SetService(navigation.get(), service_id, direction,
                                                    cache_only, app_text.get());
        });
    // Released on every path; its code counts only when all else succeeded.
    QORM_EError released = app_text.Destroy();
    if (call.code() != 0) return call.Answer();
    // The answer carries the release's code, so a failed release turns an otherwise successful
    // tune into a failure answer.
    return EmptyResult(released);
  };
}

Task ServiceNavigation::SetNextService(const picojson::value& args) {
  // Reads only the three handles, without a TV mode.
  StepArgs a = ReadStepArgs(ArgsHelper(args));
  return [a] {
    return RunStep("[SetNextService]", "QORM_IServiceNavigation_SetNextService",
                   QORM_IServiceNavigation_SetNextService, a);
  };
}

Task ServiceNavigation::SetPreviousService(const picojson::value& args) {
  StepArgs a = ReadStepArgs(ArgsHelper(args));
  return [a] {
    return RunStep("[SetPreviousService]", "QORM_IServiceNavigation_SetPreviousService",
                   QORM_IServiceNavigation_SetPreviousService, a);
  };
}

}  // namespace qor
}  // namespace extension
