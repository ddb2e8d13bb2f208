#include "qor/ServiceNavigation.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "common/logger.h"
#include "qor/ArgsHelper.h"
#include "qor/CriteriaHelper.h"
#include "qor/ServiceData.h"
#include "qor/task_helpers.h"

namespace extension {
namespace qor {

namespace {

// Guarded by its own mutex (see handle_registry.h). Create and destroy run on
// the calling thread, every other command on the worker.
HandleRegistry<ServiceNavigationTraits> serviceNavigationMap;

constexpr const char* kArgMissing = "arg nullptr!";

// The info commands: fill a service data object with the service the
// criteria pick (current, current streaming, optimum).
struct InfoArgs {
  int navigation;
  int criteria;
  int data;
  QORM_STvMode tv_mode;
};

// The next/previous info commands also take the reference service.
struct NeighbourArgs {
  InfoArgs info;
  uint64_t reference_id;
};

// setNextService / setPreviousService.
struct StepArgs {
  int navigation;
  int criteria;
  int data;
};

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

TaskResult RunInfo(const char* tag, const char* function, InfoCall call, const InfoArgs& a) {
  LogInfoArgs(tag, a);
  auto navigation = ServiceNavigation::GetServiceNavigation(a.navigation);
  auto criteria = CriteriaHelper::GetCriteriaHelper(a.criteria);
  auto data = ServiceData::GetServiceData(a.data);
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function, [&] { return call(navigation.get(), criteria.get(), a.tv_mode, data.get()); })
      .Answer();
}

TaskResult RunNeighbour(const char* tag, const char* function, NeighbourCall call,
                        const NeighbourArgs& a) {
  LogInfoArgs(tag, a.info);
  LoggerI("%s referenceServiceId: %llu", tag, static_cast<unsigned long long>(a.reference_id));
  auto navigation = ServiceNavigation::GetServiceNavigation(a.info.navigation);
  auto criteria = CriteriaHelper::GetCriteriaHelper(a.info.criteria);
  auto data = ServiceData::GetServiceData(a.info.data);
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function,
            [&] {
              return call(navigation.get(), criteria.get(), a.info.tv_mode, a.reference_id,
                          data.get());
            })
      .Answer();
}

TaskResult RunStep(const char* tag, const char* function, StepCall call, const StepArgs& a) {
  LoggerI("%s navigation: %d, criteria: %d, serviceData: %d", tag, a.navigation, a.criteria,
          a.data);
  auto navigation = ServiceNavigation::GetServiceNavigation(a.navigation);
  auto criteria = CriteriaHelper::GetCriteriaHelper(a.criteria);
  auto data = ServiceData::GetServiceData(a.data);
  return ClientCall(tag)
      .Require(kArgMissing, navigation, criteria, data)
      .Call(function, [&] { return call(navigation.get(), criteria.get(), data.get()); })
      .Answer();
}

}  // namespace

Task ServiceNavigation::ServiceNavigationCreate(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceNavigationCreate]");
  QORM_SPipeline pipeline = ArgsHelper(args).GetArg<QORM_SPipeline>("pipeline");
  return [pipeline] { return serviceNavigationMap.Create(pipeline); };
}

Task ServiceNavigation::ServiceNavigationDestroy(const picojson::value& args, picojson::object&) {
  LoggerI("[ServiceNavigationDestroy]");
  int handle = ArgsHelper(args).GetArg<int>("serviceNavigationHandle");
  return [handle] { return serviceNavigationMap.Destroy(handle); };
}

ServiceNavigation::Ref ServiceNavigation::GetServiceNavigation(int handle) {
  return serviceNavigationMap.Lookup(handle);
}

void ServiceNavigation::ServiceNavigationDispose() { serviceNavigationMap.Dispose(); }

std::string ServiceNavigation::GetAntennaMode(const QORM_EAntennaMode& mode) {
  static const std::unordered_map<QORM_EAntennaMode, std::string> kNames = {
      {-1, "ANTENNA_MODE_UNDEFINED"},
      {0, "ANTENNA_MODE_AIR"},
      {1, "ANTENNA_MODE_CABLE"},
      {2, "ANTENNA_MODE_SATELLITE"},
  };
  auto it = kNames.find(mode);
  return it != kNames.end() ? it->second : "ANTENNA_MODE_UNDEFINED";
}

std::string ServiceNavigation::GetServiceMode(const QORM_EServiceMode& mode) {
  // The script's EServiceMode keys; the values run from -2 without a gap.
  static const char* const kNames[] = {
      "SERVICE_MODE_AUTO",
      "SERVICE_MODE_UNKNOWN",
      "SERVICE_MODE_ATSC",
      "SERVICE_MODE_DVB",
      "SERVICE_MODE_ISDB",
      "SERVICE_MODE_FREESAT",
      "SERVICE_MODE_CANALDIGITAL_SAT",
      "SERVICE_MODE_TIVUSAT",
      "SERVICE_MODE_CD_TVV_TELESAT",
      "SERVICE_MODE_ASTRA_192E",
      "SERVICE_MODE_DIGITAL_PLUS",
      "SERVICE_MODE_DSMART",
      "SERVICE_MODE_DIGITURK",
      "SERVICE_MODE_FRANSAT",
      "SERVICE_MODE_FREEVIEWNZ_SAT",
      "SERVICE_MODE_NC_PLUS",
      "SERVICE_MODE_NNK",
      "SERVICE_MODE_SKYLINK",
      "SERVICE_MODE_AIRTEL",
      "SERVICE_MODE_HD_AUSTRIA",
      "SERVICE_MODE_OTAU",
      "SERVICE_MODE_CIOP1",
      "SERVICE_MODE_CIOP2",
      "SERVICE_MODE_DVBNT",
      "SERVICE_MODE_MAGYARORSZAG",
      "SERVICE_MODE_POLSAT",
      "SERVICE_MODE_NTV_PLUS",
      "SERVICE_MODE_TELEKARTA",
      "SERVICE_MODE_TRICOLOR",
      "SERVICE_MODE_SUNDIRECT",
      "SERVICE_MODE_DIGI",
      "SERVICE_MODE_MTS_SAT",
      "SERVICE_MODE_PELNOR_OP1",
      "SERVICE_MODE_PELNOR_OP2",
      "SERVICE_MODE_PELNOR_OP3",
      "SERVICE_MODE_PELNOR_OP4",
      "SERVICE_MODE_DISHTV",
      "SERVICE_MODE_KCCL",
      "SERVICE_MODE_GTPL",
      "SERVICE_MODE_DIVEO",
      "SERVICE_MODE_SIMPLITV",
      "SERVICE_MODE_ALMA_SAT",
      "SERVICE_MODE_TKGS",
      "SERVICE_MODE_MYCHANNEL",
      "SERVICE_MODE_BULGARIA_A1",
      "SERVICE_MODE_JAPAN_BS",
      "SERVICE_MODE_JAPAN_CS",
      "SERVICE_MODE_FREESAT_M7",
      "SERVICE_MODE_UPCDIRECT",
      "SERVICE_MODE_FOCUSSAT",
      "SERVICE_MODE_SLOVAK_TELEKOM",
      "SERVICE_MODE_DIGI_SLOVAKIA",
      "SERVICE_MODE_T_MOBILE_CZ",
      "SERVICE_MODE_TELLY_CZ",
      "SERVICE_MODE_OSTERREICHLISTE",
  };
  constexpr int kFirst = -2;
  constexpr int kCount = static_cast<int>(sizeof kNames / sizeof kNames[0]);
  static_assert(kCount == 55, "one name per service mode from -2 to 52");
  // Widened first: a value near the ends of int must not overflow here.
  long long index = static_cast<long long>(mode) - kFirst;
  if (index < 0 || index >= kCount) return "SERVICE_MODE_UNKNOWN";
  return kNames[index];
}

Task ServiceNavigation::GetTvMode(const picojson::value& args, picojson::object&) {
  int handle = ArgsHelper(args).GetArg<int>("serviceNavigationHandle");
  return [handle] {
    LoggerI("[GetTvMode] navigation: %d", handle);
    Ref navigation = GetServiceNavigation(handle);
    QORM_STvMode mode{};
    return ClientCall("[GetTvMode]")
        .Require(kArgMissing, navigation)
        .Call("QORM_IServiceNavigation_GetTvMode",
              [&] { return QORM_IServiceNavigation_GetTvMode(navigation.get(), &mode); })
        .Answer([&] {
          picojson::object names;
          names["antennaMode"] = picojson::value(GetAntennaMode(mode.antennaMode));
          names["serviceMode"] = picojson::value(GetServiceMode(mode.serviceMode));
          LoggerI("[GetTvMode] return success");
          return picojson::value(std::move(names));
        });
  };
}

Task ServiceNavigation::GetServiceList(const picojson::value& args, picojson::object&) {
  ArgsHelper helper(args);
  int navigation_handle = helper.GetArg<int>("serviceNavigationHandle");
  int criteria_handle = helper.GetArg<int>("criteriaHelperHandle");
  QORM_STvMode tv_mode = helper.GetArg<QORM_STvMode>("tvMode");
  auto list_type = static_cast<QORM_EServiceListType>(helper.GetArg<int>("serviceListType"));
  bool include_default_current = helper.GetArg<bool>("includeDefaultCurrent");
  return [=] {
    LoggerI(
        "[GetServiceList] navigation: %d, criteria: %d, antennaMode: %d, serviceMode: %d, "
        "serviceListType: %d, includeDefaultCurrent: %d",
        navigation_handle, criteria_handle, tv_mode.antennaMode, tv_mode.serviceMode, list_type,
        include_default_current);
    Ref navigation = GetServiceNavigation(navigation_handle);
    CriteriaHelper::Ref criteria = CriteriaHelper::GetCriteriaHelper(criteria_handle);
    ClientCall call("[GetServiceList]");
    if (call.Require(kArgMissing, navigation, criteria).code() != 0) return call.Answer();

    TempObjectVector services(QORM_HObjectVector_Create());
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
    auto release_elements = [&] {
      for (uint32_t index = 0; index < size; ++index) {
        void* element = QORM_HObjectVector_Get(services.get(), index);
        if (element != nullptr) QORM_HServiceData_Destroy(static_cast<QORM_HServiceData>(element));
      }
    };
    std::vector<void*> elements;
    int first = 0;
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
    if (first == 0 && !elements.empty()) {
      release_elements();
      return TaskResult{picojson::value(picojson::object()),
                        QORResult(QORM_ERROR_OUT_OF_MEMORY, kNoHandlesLeftMessage)};
    }
    picojson::array handles;
    handles.reserve(elements.size());
    for (size_t k = 0; k < elements.size(); ++k) {
      handles.emplace_back(static_cast<double>(first) + static_cast<double>(k));
    }
    // The elements taken stay alive; a refused release of the vector itself
    // must not take the handles just issued away from the page.
    QORM_EError released = services.Destroy();
    if (released != 0) LoggerE("[GetServiceList] vector destroy res: %d", released);
    return SuccessResult(picojson::value(std::move(handles)));
  };
}

Task ServiceNavigation::GetCurrentServiceInfo(const picojson::value& args, picojson::object&) {
  InfoArgs a = ReadInfoArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetCurrentServiceInfo]", "QORM_IServiceNavigation_GetCurrentServiceInfo",
                   QORM_IServiceNavigation_GetCurrentServiceInfo, a);
  };
}

Task ServiceNavigation::GetCurrentLumoServiceInfo(const picojson::value& args, picojson::object&) {
  InfoArgs a = ReadInfoArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetCurrentLumoServiceInfo]",
                   "QORM_IServiceNavigation_GetCurrentLumoServiceInfo",
                   QORM_IServiceNavigation_GetCurrentLumoServiceInfo, a);
  };
}

Task ServiceNavigation::GetOptimumService(const picojson::value& args, picojson::object&) {
  InfoArgs a = ReadOptimumArgs(ArgsHelper(args));
  return [a] {
    return RunInfo("[GetOptimumService]", "QORM_IServiceNavigation_GetOptimumService",
                   QORM_IServiceNavigation_GetOptimumService, a);
  };
}

Task ServiceNavigation::GetNextServiceInfo(const picojson::value& args, picojson::object&) {
  NeighbourArgs a = ReadNeighbourArgs(ArgsHelper(args));
  return [a] {
    return RunNeighbour("[GetNextServiceInfo]", "QORM_IServiceNavigation_GetNextServiceInfo",
                        QORM_IServiceNavigation_GetNextServiceInfo, a);
  };
}

Task ServiceNavigation::GetPreviousServiceInfo(const picojson::value& args, picojson::object&) {
  NeighbourArgs a = ReadNeighbourArgs(ArgsHelper(args));
  return [a] {
    return RunNeighbour("[GetPreviousServiceInfo]",
                        "QORM_IServiceNavigation_GetPreviousServiceInfo",
                        QORM_IServiceNavigation_GetPreviousServiceInfo, a);
  };
}

Task ServiceNavigation::SetService(const picojson::value& args, picojson::object&) {
  ArgsHelper helper(args);
  int handle = helper.GetArg<int>("serviceNavigationHandle");
  uint64_t service_id = helper.GetArg<unsigned long long>("serviceId");
  auto direction = static_cast<QORM_EServiceChangeDirection>(helper.GetArg<int>("changeDirection"));
  bool cache_only = helper.GetArg<bool>("cacheOnly");
  std::string app_id = helper.GetArg<std::string>("appId");
  return [handle, service_id, direction, cache_only, app_id] {
    LoggerI(
        "[SetService] navigation: %d, serviceId: %llu, changeDirection: %d, cacheOnly: %d, "
        "appId: %s",
        handle, static_cast<unsigned long long>(service_id), direction, cache_only, app_id.c_str());
    Ref navigation = GetServiceNavigation(handle);
    TempString app_text(QORM_HString_Create());
    ClientCall call("[SetService]");
    call.Require(kArgMissing, navigation, app_text)
        .Call("QORM_HString_Set", [&] { return QORM_HString_Set(app_text.get(), app_id.c_str()); })
        .Call("QORM_IServiceNavigation_SetService", [&] {
          return QORM_IServiceNavigation_SetService(navigation.get(), service_id, direction,
                                                    cache_only, app_text.get());
        });
    // Released on every path; its code counts only when all else succeeded.
    QORM_EError released = app_text.Destroy();
    if (call.code() != 0) return call.Answer();
    return EmptyResult(released);
  };
}

Task ServiceNavigation::SetNextService(const picojson::value& args, picojson::object&) {
  StepArgs a = ReadStepArgs(ArgsHelper(args));
  return [a] {
    return RunStep("[SetNextService]", "QORM_IServiceNavigation_SetNextService",
                   QORM_IServiceNavigation_SetNextService, a);
  };
}

Task ServiceNavigation::SetPreviousService(const picojson::value& args, picojson::object&) {
  StepArgs a = ReadStepArgs(ArgsHelper(args));
  return [a] {
    return RunStep("[SetPreviousService]", "QORM_IServiceNavigation_SetPreviousService",
                   QORM_IServiceNavigation_SetPreviousService, a);
  };
}

}  // namespace qor
}  // namespace extension
