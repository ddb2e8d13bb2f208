// Client interface of the TV-service daemon ("QORM_" functions).
//
// On a television the platform's client library implements this interface;
// here libqor-api.so, a simulated television, does. The declarations were
// written for this project from what the product calls.
//
// Rules shared by every family:
//  - Objects are opaque pointers owned by the library. ..._Create returns a new
//    object or NULL on failure; ..._Destroy returns a QORM_EError.
//  - Every other operation takes its family's object first (the
//    QORM_NavigationCriteria_ functions take the criteria object last) and
//    returns a QORM_EError: 0 on success, negative on failure. Out-parameters
//    are written only on success.
//  - Pipelines and TV modes travel by value.
//  - Every function is safe to call from several threads at once.
#ifndef QOR_API_H_
#define QOR_API_H_

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QORM_EError;

#define QORM_ERROR_NONE 0
#define QORM_ERROR_NOT_PERMITTED (-1)
#define QORM_ERROR_OUT_OF_MEMORY (-12)
#define QORM_ERROR_INVALID_PARAMETER (-22)
#define QORM_ERROR_NO_DATA_AVAILABLE (-61)
#define QORM_ERROR_NO_DATA (-120)
#define QORM_ERROR_NOT_SUPPORTED ((int32_t)0xC0000002)
#define QORM_ERROR_API_FAILED ((int32_t)0xFCF10000)
#define QORM_ERROR_IPC_FAILED ((int32_t)0xFCF10001)

typedef int32_t QORM_EAntennaMode;
typedef int32_t QORM_EServiceMode;
typedef int32_t QORM_ENavigationMode;
typedef int32_t QORM_ENavigationSortMode;
typedef int32_t QORM_ESortOrder;
typedef int32_t QORM_EServiceListType;
typedef int32_t QORM_EServiceChangeDirection;
typedef int32_t QORM_ESourceState;
typedef int32_t QORM_ERatingSystemInfo;
typedef uint32_t QORM_EServiceDataTag;
typedef uint32_t QORM_EMuteMode;
typedef uint32_t QORM_ESignal;

typedef struct QORM_STvMode {
  QORM_EAntennaMode antennaMode;
  QORM_EServiceMode serviceMode;
} QORM_STvMode;

typedef struct QORM_SPipeline {
  uint32_t profileType;
  uint16_t screenId;
} QORM_SPipeline;

typedef struct QORM_HString_* QORM_HString;
typedef struct QORM_HWString_* QORM_HWString;
typedef struct QORM_HObjectVector_* QORM_HObjectVector;
typedef struct QORM_HServiceData_* QORM_HServiceData;
typedef struct QORM_HCriteriaHelper_* QORM_HCriteriaHelper;
typedef struct QORM_IServiceNavigation_* QORM_IServiceNavigation;
typedef struct QORM_IService_* QORM_IService;
typedef struct QORM_IAVControl_* QORM_IAVControl;
typedef struct QORM_IVideoControl_* QORM_IVideoControl;
typedef struct QORM_ILockControl_* QORM_ILockControl;
typedef struct QORM_ISourceControl_* QORM_ISourceControl;
typedef struct QORM_ISignalSubscriber_* QORM_ISignalSubscriber;

// A static, never-NULL name for every code ("QORM_ERROR_..." or "QORM_ERROR_UNKNOWN").
const char* QORM_EError_ToString(QORM_EError code);

// Narrow text: bytes the system treats as UTF-8, passed through unchanged.
QORM_HString QORM_HString_Create(void);
QORM_EError QORM_HString_Destroy(QORM_HString str);
QORM_EError QORM_HString_Set(QORM_HString str, const char* text);
const char* QORM_HString_Get(QORM_HString str);  // NULL when never set
uint32_t QORM_HString_Size(QORM_HString str);      // bytes, without the terminating zero

// Wide text: UTF-16 units stored high byte first, ended by a zero unit;
// characters beyond the first plane are surrogate pairs.
QORM_HWString QORM_HWString_Create(void);
QORM_EError QORM_HWString_Destroy(QORM_HWString str);
QORM_EError QORM_HWString_Set(QORM_HWString str, const uint16_t* units_be);  // zero-terminated
const uint16_t* QORM_HWString_Get(QORM_HWString str);  // NULL when never set
uint32_t QORM_HWString_Size(QORM_HWString str);          // units, without the terminating zero

// A list of service data objects handed out by the library; Get() transfers
// nothing: the caller takes ownership of an element only by keeping it, and
// must then destroy it with QORM_HServiceData_Destroy.
QORM_HObjectVector QORM_HObjectVector_Create(void);
QORM_EError QORM_HObjectVector_Destroy(QORM_HObjectVector vector);
uint32_t QORM_HObjectVector_Size(QORM_HObjectVector vector);
void* QORM_HObjectVector_Get(QORM_HObjectVector vector, uint32_t index);

// Service data: one service's record, typed values addressed by tag.
QORM_HServiceData QORM_HServiceData_Create(void);
QORM_EError QORM_HServiceData_Destroy(QORM_HServiceData sd);
QORM_EError QORM_HServiceData_GetBool(QORM_HServiceData sd, QORM_EServiceDataTag tag, bool* value);
QORM_EError QORM_HServiceData_SetBool(QORM_HServiceData sd, QORM_EServiceDataTag tag, bool value);
QORM_EError QORM_HServiceData_GetInt(QORM_HServiceData sd, QORM_EServiceDataTag tag, int32_t* value);
QORM_EError QORM_HServiceData_SetInt(QORM_HServiceData sd, QORM_EServiceDataTag tag, int32_t value);
QORM_EError QORM_HServiceData_GetUShort(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        uint16_t* value);
QORM_EError QORM_HServiceData_SetUShort(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        uint16_t value);
QORM_EError QORM_HServiceData_GetString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        QORM_HString out);
QORM_EError QORM_HServiceData_SetString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                        QORM_HString value);
QORM_EError QORM_HServiceData_GetWString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                         QORM_HWString out);
QORM_EError QORM_HServiceData_SetWString(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                         QORM_HWString value);
// *values is allocated with malloc and released by the caller with free().
QORM_EError QORM_HServiceData_GetULLongVector(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                              unsigned long long** values, uint32_t* count);
QORM_EError QORM_HServiceData_SetULLongVector(QORM_HServiceData sd, QORM_EServiceDataTag tag,
                                              const unsigned long long* values, uint32_t count);
QORM_EError QORM_HServiceData_GetServiceId(QORM_HServiceData sd, uint64_t* service_id);
QORM_EError QORM_HServiceData_SetServiceId(QORM_HServiceData sd, uint64_t service_id);

// Criteria: a query over the service database, built step by step.
QORM_HCriteriaHelper QORM_HCriteriaHelper_Create(void);
QORM_EError QORM_HCriteriaHelper_Destroy(QORM_HCriteriaHelper criteria);
QORM_EError QORM_HCriteriaHelper_Add_WhereInt(QORM_HCriteriaHelper criteria,
                                              QORM_EServiceDataTag tag, int32_t value);
QORM_EError QORM_HCriteriaHelper_Add_WhereUShort(QORM_HCriteriaHelper criteria,
                                                 QORM_EServiceDataTag tag, uint16_t value);
QORM_EError QORM_HCriteriaHelper_Add_WhereULongLong(QORM_HCriteriaHelper criteria,
                                                    QORM_EServiceDataTag tag,
                                                    unsigned long long value);
QORM_EError QORM_HCriteriaHelper_Add_WhereServiceId(QORM_HCriteriaHelper criteria,
                                                    uint64_t service_id);
QORM_EError QORM_HCriteriaHelper_Add_WhereNotInt(QORM_HCriteriaHelper criteria,
                                                 QORM_EServiceDataTag tag, int32_t value);
QORM_EError QORM_HCriteriaHelper_Reset_Where(QORM_HCriteriaHelper criteria,
                                             QORM_EServiceDataTag tag);
QORM_EError QORM_HCriteriaHelper_Fetch(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag);
QORM_EError QORM_HCriteriaHelper_OrderBy(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag,
                                         QORM_ESortOrder order);
QORM_EError QORM_HCriteriaHelper_GroupBy(QORM_HCriteriaHelper criteria, QORM_EServiceDataTag tag);

// Ready-made criteria. Note the order: the criteria object comes last.
QORM_EError QORM_NavigationCriteria_GetDefaultCriteria(QORM_ENavigationMode mode,
                                                       QORM_ENavigationSortMode sort_mode,
                                                       QORM_HCriteriaHelper criteria);
QORM_EError QORM_NavigationCriteria_GetDefaultSubCriteria(QORM_ENavigationMode mode,
                                                          uint64_t sub_id,
                                                          QORM_HCriteriaHelper criteria);
QORM_EError QORM_NavigationCriteria_GetDirectTuningCriteria(QORM_ENavigationMode mode,
                                                            uint16_t major, uint16_t minor,
                                                            QORM_HCriteriaHelper criteria);

// Service navigation on one pipeline.
QORM_IServiceNavigation QORM_IServiceNavigation_Create(QORM_SPipeline pipeline);
QORM_EError QORM_IServiceNavigation_Destroy(QORM_IServiceNavigation navigation);
QORM_EError QORM_IServiceNavigation_GetTvMode(QORM_IServiceNavigation navigation,
                                              QORM_STvMode* tv_mode);
QORM_EError QORM_IServiceNavigation_GetServiceList(QORM_IServiceNavigation navigation,
                                                   QORM_HCriteriaHelper criteria,
                                                   QORM_STvMode tv_mode,
                                                   QORM_EServiceListType list_type,
                                                   bool include_default_current,
                                                   QORM_HObjectVector out);
QORM_EError QORM_IServiceNavigation_GetCurrentServiceInfo(QORM_IServiceNavigation navigation,
                                                          QORM_HCriteriaHelper criteria,
                                                          QORM_STvMode tv_mode,
                                                          QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_GetCurrentLumoServiceInfo(QORM_IServiceNavigation navigation,
                                                              QORM_HCriteriaHelper criteria,
                                                              QORM_STvMode tv_mode,
                                                              QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_GetOptimumService(QORM_IServiceNavigation navigation,
                                                      QORM_HCriteriaHelper criteria,
                                                      QORM_STvMode tv_mode,
                                                      QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_GetNextServiceInfo(QORM_IServiceNavigation navigation,
                                                       QORM_HCriteriaHelper criteria,
                                                       QORM_STvMode tv_mode,
                                                       uint64_t reference_service_id,
                                                       QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_GetPreviousServiceInfo(QORM_IServiceNavigation navigation,
                                                           QORM_HCriteriaHelper criteria,
                                                           QORM_STvMode tv_mode,
                                                           uint64_t reference_service_id,
                                                           QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_SetService(QORM_IServiceNavigation navigation,
                                               uint64_t service_id,
                                               QORM_EServiceChangeDirection direction,
                                               bool cache_only, QORM_HString app_id);
QORM_EError QORM_IServiceNavigation_SetNextService(QORM_IServiceNavigation navigation,
                                                   QORM_HCriteriaHelper criteria,
                                                   QORM_HServiceData out);
QORM_EError QORM_IServiceNavigation_SetPreviousService(QORM_IServiceNavigation navigation,
                                                       QORM_HCriteriaHelper criteria,
                                                       QORM_HServiceData out);

// Service storage and utility.
QORM_IService QORM_IService_Create(void);
QORM_EError QORM_IService_Destroy(QORM_IService storage);
QORM_EError QORM_IService_FindService(QORM_IService storage, QORM_HCriteriaHelper criteria,
                                      QORM_HServiceData out);
QORM_EError QORM_IServiceUtility_GetServiceNameByPreferredLanguage(QORM_HServiceData sd,
                                                                   int32_t flags,
                                                                   QORM_HWString out);

// AV control.
QORM_IAVControl QORM_IAVControl_Create(QORM_SPipeline pipeline);
QORM_EError QORM_IAVControl_Destroy(QORM_IAVControl av);
QORM_EError QORM_IAVControl_StartExclusiveAVSession(QORM_IAVControl av);
QORM_EError QORM_IAVControl_EndExclusiveAVSession(QORM_IAVControl av);
QORM_EError QORM_IAVControl_MuteVideo(QORM_IAVControl av, QORM_EMuteMode mode, bool onoff);
QORM_EError QORM_IAVControl_MuteAudio(QORM_IAVControl av, QORM_EMuteMode mode, bool onoff);

// Video control.
QORM_IVideoControl QORM_IVideoControl_Create(QORM_SPipeline pipeline);
QORM_EError QORM_IVideoControl_Destroy(QORM_IVideoControl video);
QORM_EError QORM_IVideoControl_GetWindowId(QORM_IVideoControl video, uint32_t* window_id);
QORM_EError QORM_IVideoControl_SetWindowId(QORM_IVideoControl video, uint32_t window_id);
QORM_EError QORM_IVideoControl_SetDefaultSize(QORM_IVideoControl video);

// Lock control.
QORM_ILockControl QORM_ILockControl_Create(QORM_SPipeline pipeline);
QORM_EError QORM_ILockControl_Destroy(QORM_ILockControl lock);
QORM_EError QORM_ILockControl_TemporaryServiceUnmute(QORM_ILockControl lock);
QORM_EError QORM_ILockControl_SetTemporaryServiceChildUnlockStatus(QORM_ILockControl lock,
                                                                   uint8_t status);
QORM_EError QORM_ILockControl_GetTemporaryServiceChildUnlockStatus(QORM_ILockControl lock,
                                                                   uint8_t* status);
QORM_EError QORM_ILockControl_SetTemporaryZEDariUnlockStatus(QORM_ILockControl lock,
                                                             uint8_t status);
QORM_EError QORM_ILockControl_GetTemporaryZEDariUnlockStatus(QORM_ILockControl lock,
                                                             uint8_t* status);
QORM_EError QORM_ILockControl_SetTemporaryRatingUnlockLevel(QORM_ILockControl lock,
                                                            QORM_ERatingSystemInfo level);

// Source control.
QORM_ISourceControl QORM_ISourceControl_Create(QORM_SPipeline pipeline);
QORM_EError QORM_ISourceControl_Destroy(QORM_ISourceControl source);
QORM_EError QORM_ISourceControl_GetSourceState(QORM_ISourceControl source,
                                               QORM_ESourceState* state);

// Signals. Callbacks run on a thread of the library's; payload points to 8
// bytes (or is NULL). Remove and Destroy return only when no callback of that
// registration is running and none will run again.
typedef void (*QORM_SignalCallback)(QORM_ESignal signal, QORM_SPipeline pipeline, void* payload,
                                    void* user_data);
QORM_ISignalSubscriber QORM_ISignalSubscriber_Create(void);
QORM_EError QORM_ISignalSubscriber_Destroy(QORM_ISignalSubscriber subscriber);
QORM_EError QORM_ISignalSubscriber_Add_ReceivedSignal_Cb(QORM_ISignalSubscriber subscriber,
                                                         QORM_ESignal signal,
                                                         QORM_SPipeline pipeline,
                                                         QORM_SignalCallback callback,
                                                         void* user_data);
QORM_EError QORM_ISignalSubscriber_Remove_ReceivedSignal_Cb(QORM_ISignalSubscriber subscriber,
                                                            QORM_ESignal signal,
                                                            QORM_SPipeline pipeline,
                                                            QORM_SignalCallback callback);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // QOR_API_H_
