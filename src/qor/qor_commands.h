// The whole vocabulary between the script and the native side, in one list:
// X(name, path, builder) for every command, in the order of the instance
// table. `path` is the bare token Sync (answered in the reply) or Async (run
// on the worker, answered by a posted message): the instance pastes it into
// the name of its register call, and the tests and the fuzz targets read it as
// a CommandPath; `builder` makes the command's task. The
// instance registers its handlers from this list; the tests and the fuzz
// targets take the names and paths from it, so a command added here reaches
// them all, and one added anywhere else fails a test (see
// tests/native/command_list_test.cc).
//
// A user of the list defines X to take what it needs; the builders are only
// named, so the list can be expanded where the modules are not declared.
#ifndef QOR_QOR_COMMANDS_H_
#define QOR_QOR_COMMANDS_H_

namespace extension {
namespace qor {

enum class CommandPath { Sync, Async };

}  // namespace qor
}  // namespace extension

// clang-format off
#define QOR_COMMANDS(X) \
  X("QORManager_getVersion", Sync, &QORInstance::GetVersion) \
  X("SignalSubscriber_signalSubscriberCreate", Sync, SignalSubscriber::Module::CreateBuilder) \
  X("SignalSubscriber_signalSubscriberDestroy", Sync, SignalSubscriber::SignalSubscriberDestroy) \
  X("SignalSubscriber_addReceivedSignalCallback", Sync, SignalSubscriber::AddReceivedSignalCallback) \
  X("SignalSubscriber_removeReceivedSignalCallback", Sync, SignalSubscriber::RemoveReceivedSignalCallback) \
  X("ServiceNavigation_serviceNavigationCreate", Sync, ServiceNavigation::Module::CreateBuilder) \
  X("ServiceNavigation_serviceNavigationDestroy", Sync, ServiceNavigation::Module::DestroyBuilder) \
  X("ServiceUtility_getServiceName", Sync, ServiceUtility::GetServiceName) \
  X("AVControl_avControlCreate", Sync, AVControl::Module::CreateBuilder) \
  X("AVControl_avControlDestroy", Sync, AVControl::Module::DestroyBuilder) \
  X("VideoControl_videoControlCreate", Sync, VideoControl::Module::CreateBuilder) \
  X("VideoControl_videoControlDestroy", Sync, VideoControl::Module::DestroyBuilder) \
  X("LockControl_lockControlCreate", Sync, LockControl::Module::CreateBuilder) \
  X("LockControl_lockControlDestroy", Sync, LockControl::Module::DestroyBuilder) \
  X("SourceControl_sourceControlCreate", Sync, SourceControl::Module::CreateBuilder) \
  X("SourceControl_sourceControlDestroy", Sync, SourceControl::Module::DestroyBuilder) \
  X("CriteriaHelper_createCriteriaHelper", Sync, CriteriaHelper::Module::CreateBuilder) \
  X("CriteriaHelper_criteriaHelperDestroy", Sync, CriteriaHelper::Module::DestroyBuilder) \
  X("CriteriaHelper_addWhereUShort", Sync, CriteriaHelper::AddWhereUShort) \
  X("CriteriaHelper_addWhereInt", Sync, CriteriaHelper::AddWhereInt) \
  X("CriteriaHelper_addWhereULongLong", Sync, CriteriaHelper::AddWhereULongLong) \
  X("CriteriaHelper_addWhereServiceId", Sync, CriteriaHelper::AddWhereServiceId) \
  X("CriteriaHelper_addWhereNotInt", Sync, CriteriaHelper::AddWhereNotInt) \
  X("CriteriaHelper_resetWhere", Sync, CriteriaHelper::ResetWhere) \
  X("CriteriaHelper_fetch", Sync, CriteriaHelper::Fetch) \
  X("CriteriaHelper_orderBy", Sync, CriteriaHelper::OrderBy) \
  X("CriteriaHelper_groupBy", Sync, CriteriaHelper::GroupBy) \
  X("NavigationCriteria_getDirectTuningCriteria", Sync, NavigationCriteria::GetDirectTuningCriteria) \
  X("NavigationCriteria_getNavigationCriteria", Sync, NavigationCriteria::GetDefaultCriteria) \
  X("NavigationCriteria_getNavigationSubCriteria", Sync, NavigationCriteria::GetDefaultSubCriteria) \
  X("ServiceData_serviceDataCreate", Sync, ServiceData::Module::CreateBuilder) \
  X("ServiceData_serviceDataDestroy", Sync, ServiceData::Module::DestroyBuilder) \
  X("ServiceData_serviceDataGetBool", Sync, ServiceData::ServiceDataGetBool) \
  X("ServiceData_serviceDataSetBool", Sync, ServiceData::ServiceDataSetBool) \
  X("ServiceData_serviceDataGetUShort", Sync, ServiceData::ServiceDataGetUShort) \
  X("ServiceData_serviceDataSetUShort", Sync, ServiceData::ServiceDataSetUShort) \
  X("ServiceData_serviceDataGetInt", Sync, ServiceData::ServiceDataGetInt) \
  X("ServiceData_serviceDataSetInt", Sync, ServiceData::ServiceDataSetInt) \
  X("ServiceData_serviceDataGetServiceId", Sync, ServiceData::ServiceDataGetServiceId) \
  X("ServiceData_serviceDataSetServiceId", Sync, ServiceData::ServiceDataSetServiceId) \
  X("ServiceData_serviceDataGetString", Sync, ServiceData::ServiceDataGetString) \
  X("ServiceData_serviceDataSetString", Sync, ServiceData::ServiceDataSetString) \
  X("ServiceData_serviceDataGetWString", Sync, ServiceData::ServiceDataGetWString) \
  X("ServiceData_serviceDataSetWString", Sync, ServiceData::ServiceDataSetWString) \
  X("ServiceData_serviceDataGetULLongVector", Sync, ServiceData::ServiceDataGetULLongVector) \
  X("ServiceData_serviceDataSetULLongVector", Sync, ServiceData::ServiceDataSetULLongVector) \
  X("ServiceStorage_serviceStorageCreate", Sync, ServiceStorage::Module::CreateBuilder) \
  X("ServiceStorage_serviceStorageDestroy", Sync, ServiceStorage::Module::DestroyBuilder) \
  X("ServiceStorage_serviceStorageFindService", Sync, ServiceStorage::FindService) \
  X("ServiceNavigation_getOptimumService", Async, ServiceNavigation::GetOptimumService) \
  X("ServiceNavigation_getCurrentServiceInfo", Async, ServiceNavigation::GetCurrentServiceInfo) \
  X("ServiceNavigation_getPreviousServiceInfo", Async, ServiceNavigation::GetPreviousServiceInfo) \
  X("ServiceNavigation_getCurrentLumoServiceInfo", Async, ServiceNavigation::GetCurrentLumoServiceInfo) \
  X("ServiceNavigation_getNextServiceInfo", Async, ServiceNavigation::GetNextServiceInfo) \
  X("ServiceNavigation_setService", Async, ServiceNavigation::SetService) \
  X("ServiceNavigation_setNextService", Async, ServiceNavigation::SetNextService) \
  X("ServiceNavigation_setPreviousService", Async, ServiceNavigation::SetPreviousService) \
  X("ServiceNavigation_getServiceList", Async, ServiceNavigation::GetServiceList) \
  X("ServiceNavigation_getTvMode", Async, ServiceNavigation::GetTvMode) \
  X("AVControl_StartExclusiveAVSession", Async, AVControl::StartExclusiveAVSession) \
  X("AVControl_MuteVideo", Async, AVControl::MuteVideo) \
  X("AVControl_MuteAudio", Async, AVControl::MuteAudio) \
  X("AVControl_EndExclusiveAVSession", Async, AVControl::EndExclusiveAVSession) \
  X("VideoControl_getWindowId", Async, VideoControl::GetWindowId) \
  X("VideoControl_setWindowId", Async, VideoControl::SetWindowId) \
  X("VideoControl_setDefaultSize", Async, VideoControl::SetDefaultSize) \
  X("LockControl_TemporaryServiceUnmute", Async, LockControl::TemporaryServiceUnmute) \
  X("LockControl_SetTemporaryServiceChildUnlockStatus", Async, LockControl::SetTemporaryServiceChildUnlockStatus) \
  X("LockControl_GetTemporaryServiceChildUnlockStatus", Async, LockControl::GetTemporaryServiceChildUnlockStatus) \
  X("LockControl_SetTemporaryZEDariUnlockStatus", Async, LockControl::SetTemporaryZEDariUnlockStatus) \
  X("LockControl_GetTemporaryZEDariUnlockStatus", Async, LockControl::GetTemporaryZEDariUnlockStatus) \
  X("LockControl_SetTemporaryRatingUnlockLevel", Async, LockControl::SetTemporaryRatingUnlockLevel) \
  X("SourceControl_getSourceState", Async, SourceControl::GetSourceState)
// clang-format on

#endif  // QOR_QOR_COMMANDS_H_
