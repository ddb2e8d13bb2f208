#include "qor/qor_instance.h"

#include "common/logger.h"
#include "qor/AVControl.h"
#include "qor/CriteriaHelper.h"
#include "qor/LockControl.h"
#include "qor/NavigationCriteria.h"
#include "qor/ServiceData.h"
#include "qor/ServiceNavigation.h"
#include "qor/ServiceStorage.h"
#include "qor/ServiceUtility.h"
#include "qor/SignalSubscriber.h"
#include "qor/SourceControl.h"
#include "qor/VideoControl.h"

namespace extension {
namespace qor {

QORInstance::QORInstance() : common::ParsedInstance(QOR_VERSION), manager_(this) {
  LoggerI("Entered %s, Params: None", "QORInstance");
  // The whole vocabulary between the script and the native side, in one
  // table: command name, path, task builder.
  RegisterSync("QORManager_getVersion", [this](const picojson::value& args, picojson::object& out) {
    return GetVersion(args, out);
  });  // 1
  RegisterSync("SignalSubscriber_signalSubscriberCreate",
               SignalSubscriber::SignalSubscriberCreate);  // 2
  RegisterSync("SignalSubscriber_signalSubscriberDestroy",
               SignalSubscriber::SignalSubscriberDestroy);  // 3
  RegisterSync("SignalSubscriber_addReceivedSignalCallback",
               [this](const picojson::value& args, picojson::object& out) {
                 return SignalSubscriber::AddReceivedSignalCallback(args, out, &manager_);
               });  // 4
  RegisterSync("SignalSubscriber_removeReceivedSignalCallback",
               SignalSubscriber::RemoveReceivedSignalCallback);  // 5
  RegisterSync("ServiceNavigation_serviceNavigationCreate",
               ServiceNavigation::ServiceNavigationCreate);  // 6
  RegisterSync("ServiceNavigation_serviceNavigationDestroy",
               ServiceNavigation::ServiceNavigationDestroy);                                  // 7
  RegisterSync("ServiceUtility_getServiceName", ServiceUtility::GetServiceName);              // 8
  RegisterSync("AVControl_avControlCreate", AVControl::AVControlCreate);                      // 9
  RegisterSync("AVControl_avControlDestroy", AVControl::AVControlDestroy);                    // 10
  RegisterSync("VideoControl_videoControlCreate", VideoControl::VideoControlCreate);          // 11
  RegisterSync("VideoControl_videoControlDestroy", VideoControl::VideoControlDestroy);        // 12
  RegisterSync("LockControl_lockControlCreate", LockControl::LockControlCreate);              // 13
  RegisterSync("LockControl_lockControlDestroy", LockControl::LockControlDestroy);            // 14
  RegisterSync("SourceControl_sourceControlCreate", SourceControl::SourceControlCreate);      // 15
  RegisterSync("SourceControl_sourceControlDestroy", SourceControl::SourceControlDestroy);    // 16
  RegisterSync("CriteriaHelper_createCriteriaHelper", CriteriaHelper::CriteriaHelperCreate);  // 17
  RegisterSync("CriteriaHelper_criteriaHelperDestroy",
               CriteriaHelper::CriteriaHelperDestroy);                                  // 18
  RegisterSync("CriteriaHelper_addWhereUShort", CriteriaHelper::AddWhereUShort);        // 19
  RegisterSync("CriteriaHelper_addWhereInt", CriteriaHelper::AddWhereInt);              // 20
  RegisterSync("CriteriaHelper_addWhereULongLong", CriteriaHelper::AddWhereULongLong);  // 21
  RegisterSync("CriteriaHelper_addWhereServiceId", CriteriaHelper::AddWhereServiceId);  // 22
  RegisterSync("CriteriaHelper_addWhereNotInt", CriteriaHelper::AddWhereNotInt);        // 23
  RegisterSync("CriteriaHelper_resetWhere", CriteriaHelper::ResetWhere);                // 24
  RegisterSync("CriteriaHelper_fetch", CriteriaHelper::Fetch);                          // 25
  RegisterSync("CriteriaHelper_orderBy", CriteriaHelper::OrderBy);                      // 26
  RegisterSync("CriteriaHelper_groupBy", CriteriaHelper::GroupBy);                      // 27
  RegisterSync("NavigationCriteria_getDirectTuningCriteria",
               NavigationCriteria::GetDirectTuningCriteria);  // 28
  RegisterSync("NavigationCriteria_getNavigationCriteria",
               NavigationCriteria::GetDefaultCriteria);  // 29
  RegisterSync("NavigationCriteria_getNavigationSubCriteria",
               NavigationCriteria::GetDefaultSubCriteria);                                    // 30
  RegisterSync("ServiceData_serviceDataCreate", ServiceData::ServiceDataCreate);              // 31
  RegisterSync("ServiceData_serviceDataDestroy", ServiceData::ServiceDataDestroy);            // 32
  RegisterSync("ServiceData_serviceDataGetBool", ServiceData::ServiceDataGetBool);            // 33
  RegisterSync("ServiceData_serviceDataSetBool", ServiceData::ServiceDataSetBool);            // 34
  RegisterSync("ServiceData_serviceDataGetUShort", ServiceData::ServiceDataGetUShort);        // 35
  RegisterSync("ServiceData_serviceDataSetUShort", ServiceData::ServiceDataSetUShort);        // 36
  RegisterSync("ServiceData_serviceDataGetInt", ServiceData::ServiceDataGetInt);              // 37
  RegisterSync("ServiceData_serviceDataSetInt", ServiceData::ServiceDataSetInt);              // 38
  RegisterSync("ServiceData_serviceDataGetServiceId", ServiceData::ServiceDataGetServiceId);  // 39
  RegisterSync("ServiceData_serviceDataSetServiceId", ServiceData::ServiceDataSetServiceId);  // 40
  RegisterSync("ServiceData_serviceDataGetString", ServiceData::ServiceDataGetString);        // 41
  RegisterSync("ServiceData_serviceDataSetString", ServiceData::ServiceDataSetString);        // 42
  RegisterSync("ServiceData_serviceDataGetWString", ServiceData::ServiceDataGetWString);      // 43
  RegisterSync("ServiceData_serviceDataSetWString", ServiceData::ServiceDataSetWString);      // 44
  RegisterSync("ServiceData_serviceDataGetULLongVector",
               ServiceData::ServiceDataGetULLongVector);  // 45
  RegisterSync("ServiceData_serviceDataSetULLongVector",
               ServiceData::ServiceDataSetULLongVector);                                      // 46
  RegisterSync("ServiceStorage_serviceStorageCreate", ServiceStorage::ServiceStorageCreate);  // 47
  RegisterSync("ServiceStorage_serviceStorageDestroy",
               ServiceStorage::ServiceStorageDestroy);                                         // 48
  RegisterSync("ServiceStorage_serviceStorageFindService", ServiceStorage::FindService);       // 49
  RegisterAsync("ServiceNavigation_getOptimumService", ServiceNavigation::GetOptimumService);  // 50
  RegisterAsync("ServiceNavigation_getCurrentServiceInfo",
                ServiceNavigation::GetCurrentServiceInfo);  // 51
  RegisterAsync("ServiceNavigation_getPreviousServiceInfo",
                ServiceNavigation::GetPreviousServiceInfo);  // 52
  RegisterAsync("ServiceNavigation_getCurrentLumoServiceInfo",
                ServiceNavigation::GetCurrentLumoServiceInfo);  // 53
  RegisterAsync("ServiceNavigation_getNextServiceInfo",
                ServiceNavigation::GetNextServiceInfo);                                  // 54
  RegisterAsync("ServiceNavigation_setService", ServiceNavigation::SetService);          // 55
  RegisterAsync("ServiceNavigation_setNextService", ServiceNavigation::SetNextService);  // 56
  RegisterAsync("ServiceNavigation_setPreviousService",
                ServiceNavigation::SetPreviousService);                                      // 57
  RegisterAsync("ServiceNavigation_getServiceList", ServiceNavigation::GetServiceList);      // 58
  RegisterAsync("ServiceNavigation_getTvMode", ServiceNavigation::GetTvMode);                // 59
  RegisterAsync("AVControl_StartExclusiveAVSession", AVControl::StartExclusiveAVSession);    // 60
  RegisterAsync("AVControl_MuteVideo", AVControl::MuteVideo);                                // 61
  RegisterAsync("AVControl_MuteAudio", AVControl::MuteAudio);                                // 62
  RegisterAsync("AVControl_EndExclusiveAVSession", AVControl::EndExclusiveAVSession);        // 63
  RegisterAsync("VideoControl_getWindowId", VideoControl::GetWindowId);                      // 64
  RegisterAsync("VideoControl_setWindowId", VideoControl::SetWindowId);                      // 65
  RegisterAsync("VideoControl_setDefaultSize", VideoControl::SetDefaultSize);                // 66
  RegisterAsync("LockControl_TemporaryServiceUnmute", LockControl::TemporaryServiceUnmute);  // 67
  RegisterAsync("LockControl_SetTemporaryServiceChildUnlockStatus",
                LockControl::SetTemporaryServiceChildUnlockStatus);  // 68
  RegisterAsync("LockControl_GetTemporaryServiceChildUnlockStatus",
                LockControl::GetTemporaryServiceChildUnlockStatus);  // 69
  RegisterAsync("LockControl_SetTemporaryZEDariUnlockStatus",
                LockControl::SetTemporaryZEDariUnlockStatus);  // 70
  RegisterAsync("LockControl_GetTemporaryZEDariUnlockStatus",
                LockControl::GetTemporaryZEDariUnlockStatus);  // 71
  RegisterAsync("LockControl_SetTemporaryRatingUnlockLevel",
                LockControl::SetTemporaryRatingUnlockLevel);                     // 72
  RegisterAsync("SourceControl_getSourceState", SourceControl::GetSourceState);  // 73
  LoggerI("end : %p", static_cast<void*>(this));
}

QORInstance::~QORInstance() { LoggerI("~QORInstance"); }

void QORInstance::RegisterSync(const char* name, TaskBuilder builder) {
  RegisterSyncHandler(name, [this, builder = std::move(builder)](const picojson::value& args,
                                                                 picojson::object& out) {
    manager_.ExecuteSync(args, out, builder);
  });
}

void QORInstance::RegisterAsync(const char* name, TaskBuilder builder) {
  RegisterSyncHandler(name, [this, builder = std::move(builder)](const picojson::value& args,
                                                                 picojson::object& out) {
    manager_.ExecuteAsync(args, out, builder);
  });
}

Task QORInstance::GetVersion(const picojson::value&, picojson::object&) {
  const std::string& version = this->version();
  return [&version]() {
    LoggerI("Version of plugin: %s", version.c_str());
    return SuccessResult(picojson::value(version));
  };
}

}  // namespace qor
}  // namespace extension
