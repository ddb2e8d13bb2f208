// Service navigation on a pipeline, service storage and the service name.
#include <qor_api.h>

#include <algorithm>

#include "api_util.h"

using namespace qorsim;

namespace {

// Only the value -2 triggers substitution in ResolveTvMode. Any other negative antenna mode is
// refused.
constexpr int32_t kAuto = -2;                // antenna or service mode: the TV's own
constexpr int32_t kAnyServiceMode = -1;      // SERVICE_MODE_UNKNOWN: every standard
constexpr int32_t kListDisplayable = 0;      // hidden services left out
constexpr int32_t kListNavigable = 1;        // hidden and eliminated services left out
constexpr int32_t kListWithHidden = 2;       // every service
// This is the highest accepted direction: SetService allows 0 through 3.
constexpr int32_t kLastChangeDirection = 3;  // none, direct, up, down

// A requested TV mode with AUTO members replaced by the TV's; false for a
// mode no service can have.
bool ResolveTvMode(QORM_STvMode requested, QORM_STvMode* resolved) {
  // The TV's mode is read once under the state lock. The substitution below uses that single
  // snapshot.
  const QORM_STvMode current = Sim().tv().With([](TvData& d) { return d.tv_mode; });
  QORM_STvMode mode = requested;
  if (mode.antennaMode == kAuto) mode.antennaMode = current.antennaMode;
  if (mode.serviceMode == kAuto) mode.serviceMode = current.serviceMode;
  // After substitution the antenna mode must be 0 to 2 and the service mode -1 to 52. For example,
  // {kAuto, kAuto} with TV mode {1, 7} resolves to {1, 7}, {3, 7} is refused, and {1, -1} keeps -1
  // to match every service mode.
  if (mode.antennaMode < 0 || mode.antennaMode > 2 || mode.serviceMode < kAnyServiceMode ||
      mode.serviceMode > 52) {
    return false;
  }
  *resolved = mode;
  return true;
}

bool IsSet(const Service& service, uint32_t tag) {
  // A missing tag, or one holding something other than a bool, counts as not set.
  const Value* value = service.tags->Find(tag);
  const bool* flag = value ? std::get_if<bool>(value) : nullptr;
  return flag != nullptr && *flag;
}

bool InTvMode(const Service& service, QORM_STvMode mode) {
  // The antenna mode must match exactly. The service mode matches when equal, or always when it is
  // kAnyServiceMode.
  return service.antenna_mode == mode.antennaMode &&
         (mode.serviceMode == kAnyServiceMode || service.service_mode == mode.serviceMode);
}

struct Admit {
  QORM_STvMode mode;
  int32_t list_type;
  // For a service in the mode, list type 2 admits everything, type 0 drops hidden services, and
  // type 1 drops hidden and eliminated ones. A service that is eliminated but not hidden passes
  // type 0 and fails type 1.
  bool operator()(const Service& s) const {
    if (!InTvMode(s, mode)) return false;
    if (list_type == kListWithHidden) return true;
    if (IsSet(s, tag::kHidden)) return false;
    return list_type == kListDisplayable || !IsSet(s, tag::kEliminated);
  }
};

Query QueryOf(QORM_HCriteriaHelper_& criteria) {
  // The query is copied under the criteria lock. The search then runs on the copy without holding
  // that lock, and is unaffected by later building calls.
  base::MutexLock lock(&criteria.mutex);
  return criteria.query;
}

// Replaces the whole content of a service data object with a service.
void Fill(QORM_HServiceData_& out, const Service& service, const Query& query) {
  // The result tags are built before taking out's lock, so the lock covers only the swap. The old
  // tags and id are fully replaced.
  auto tags = query.ResultTags(service);
  base::MutexLock lock(&out.mutex);
  out.service_id = service.id;
  out.tags = std::move(tags);
}

std::optional<uint64_t> CurrentService(QORM_SPipeline pipeline, bool lumo) {
  return Sim().tv().With([&](TvData& d) {
    const PipelineState& p = d.At(pipeline);
    // When the lumo service is requested but not set, the pipeline's current service is used
    // instead.
    return lumo && p.lumo_service ? p.lumo_service : p.current_service;
  });
}

// The service `step` places (+1 or -1) from the reference in the navigable
// list, wrapping around. A reference outside the list still has its place in
// the list's order; an unknown one starts from the list's end.
const Service* Neighbour(const Database& db, const Query& query, QORM_STvMode mode,
                         std::optional<uint64_t> reference_id, int step) {
  const Admit admit{mode, kListNavigable};
  // An id the database does not know, or a service in another TV mode, is treated as no reference.
  const Service* reference = reference_id ? db.Find(*reference_id) : nullptr;
  if (reference != nullptr && !InTvMode(*reference, mode)) reference = nullptr;
  // The reference goes to Run so that it takes its place in the list's order, and the search below
  // can then find it.
  const auto list = query.Run(db, admit, reference);
  if (list.empty()) return nullptr;
  const auto it = std::find(list.begin(), list.end(), reference);
  // With no usable reference, +1 gives the list's first service and -1 its last.
  if (reference == nullptr || it == list.end()) return step > 0 ? list.front() : list.back();
  const size_t n = list.size();
  const size_t i = static_cast<size_t>(it - list.begin());
  // The index wraps in both directions. With n = 4, i = 3 and step +1, j = (3+1)%4 = 0. With i = 0
  // and step -1, j = (0+4-1)%4 = 3.
  const size_t j = step > 0 ? (i + 1) % n : (i + n - 1) % n;
  // j equals i only when n is 1, so the list holds just the reference. If the reference is hidden
  // or fails the criteria, the result is null, which callers turn into NO_DATA.
  if (j == i) {  // the reference is alone: it follows itself if it belongs to the list
    return admit(*reference) && query.Matches(*reference) ? reference : nullptr;
  }
  return list[j];
}

// Makes the service current; unless only the cache changes, the TV tunes:
// TUNE_START, then TUNE_SUCCESS or, without signal, TUNER_LOCK_FAIL.
void Tune(QORM_SPipeline pipeline, const Service& service, bool cache_only) {
  Sim().tv().With([&](TvData& d) {
    PipelineState& p = d.At(pipeline);
    // The current service changes even when cache_only is set. In that case the source state and
    // the signals stay untouched.
    p.current_service = service.id;
    if (cache_only) return;
    // The source state follows the service's no_signal flag, and GetSourceState then reports it.
    p.source_state = service.no_signal ? kSourceStateNoSignal : kSourceStateSignalOk;
    const QORM_ESignal outcome = service.no_signal ? signal::kTunerLockFail : signal::kTuneSuccess;
    // Posted under the state lock, so the signals of two tunes on one
    // pipeline come in the order the tunes took effect.
    Sim().signals().Post({MakeEmission(signal::kTuneStart, pipeline, service.id),
                          MakeEmission(outcome, pipeline, service.id)});
  });
}

enum class Which { kCurrent, kLumo };

QORM_EError CurrentInfo(Fn fn, Which which, QORM_IServiceNavigation navigation,
                        QORM_HCriteriaHelper criteria, QORM_STvMode tv_mode,
                        QORM_HServiceData out) {
  auto n = Live(navigation);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault = Enter(fn, Obj(navigation, n), Obj(criteria, c), tv_mode, Obj(out, o))) {
    return *fault;
  }
  QORM_STvMode mode;
  // The tv_mode is only checked for validity here. The current service is looked up by id alone.
  if (!n || !c || !o || !ResolveTvMode(tv_mode, &mode)) return QORM_ERROR_INVALID_PARAMETER;
  const auto id = CurrentService(n->pipeline, which == Which::kLumo);
  const auto db = Sim().database().Get();
  const Service* service = id ? db->Find(*id) : nullptr;
  // Both a pipeline with no current service and an id the database no longer has give NO_DATA.
  if (service == nullptr) return QORM_ERROR_NO_DATA;
  Fill(*o, *service, QueryOf(*c));
  return QORM_ERROR_NONE;
}

QORM_EError NeighbourInfo(Fn fn, int step, QORM_IServiceNavigation navigation,
                          QORM_HCriteriaHelper criteria, QORM_STvMode tv_mode,
                          uint64_t reference_service_id, QORM_HServiceData out) {
  auto n = Live(navigation);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault = Enter(fn, Obj(navigation, n), Obj(criteria, c), tv_mode,
                         Id(reference_service_id), Obj(out, o))) {
    return *fault;
  }
  QORM_STvMode mode;
  // Argument checks follow Enter, so an injected fault is reported even for null handles.
  if (!n || !c || !o || !ResolveTvMode(tv_mode, &mode)) return QORM_ERROR_INVALID_PARAMETER;
  const auto db = Sim().database().Get();
  const Query query = QueryOf(*c);
  // The reference is the caller's id. It need not be current or even known, and an unknown id
  // starts from the list's end.
  const Service* service = Neighbour(*db, query, mode, reference_service_id, step);
  if (service == nullptr) return QORM_ERROR_NO_DATA;
  Fill(*o, *service, query);
  return QORM_ERROR_NONE;
}

QORM_EError ChangeService(Fn fn, int step, QORM_IServiceNavigation navigation,
                          QORM_HCriteriaHelper criteria, QORM_HServiceData out) {
  auto n = Live(navigation);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault = Enter(fn, Obj(navigation, n), Obj(criteria, c), Obj(out, o))) return *fault;
  QORM_STvMode mode;
  // Changing the service always uses the TV's own mode, since both members are kAuto.
  if (!n || !c || !o || !ResolveTvMode(QORM_STvMode{kAuto, kAuto}, &mode)) {
    return QORM_ERROR_INVALID_PARAMETER;
  }
  const auto db = Sim().database().Get();
  const Query query = QueryOf(*c);
  // The pipeline's current service is the reference, so each SetNext moves one place on from the
  // last tune.
  const Service* service = Neighbour(*db, query, mode, CurrentService(n->pipeline, false), step);
  if (service == nullptr) return QORM_ERROR_NO_DATA;
  // Tune runs before Fill, so the tune signals are posted before out holds the new service.
  Tune(n->pipeline, *service, false);
  Fill(*o, *service, query);
  return QORM_ERROR_NONE;
}

}  // namespace

QORM_IServiceNavigation QORM_IServiceNavigation_Create(QORM_SPipeline pipeline) {
  auto fault = Enter(Fn::IServiceNavigation_Create, pipeline);
  // The pipeline is entered into the TV state only when Enter reports no fault. This matches
  // CreateForPipeline in the controls code.
  if (!fault) Sim().tv().With([&](TvData& d) { d.At(pipeline); });
  return CreateObject<QORM_IServiceNavigation_>(fault, pipeline);
}

QORM_EError QORM_IServiceNavigation_Destroy(QORM_IServiceNavigation navigation) {
  return DestroyObject(Fn::IServiceNavigation_Destroy, navigation);
}

QORM_EError QORM_IServiceNavigation_GetTvMode(QORM_IServiceNavigation navigation,
                                              QORM_STvMode* tv_mode) {
  auto n = Live(navigation);
  if (auto fault = Enter(Fn::IServiceNavigation_GetTvMode, Obj(navigation, n))) return *fault;
  // The handle and the pointer are checked after Enter. The mode returned is the TV's own, not one
  // kept per pipeline.
  if (!n || tv_mode == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  *tv_mode = Sim().tv().With([](TvData& d) { return d.tv_mode; });
  return QORM_ERROR_NONE;
}

// The vector receives new service data objects, which belong to the caller;
// what it held before is dropped from it, not destroyed.
QORM_EError QORM_IServiceNavigation_GetServiceList(
    QORM_IServiceNavigation navigation, QORM_HCriteriaHelper criteria, QORM_STvMode tv_mode,
    QORM_EServiceListType list_type, bool include_default_current, QORM_HObjectVector out) {
  auto n = Live(navigation);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault =
          Enter(Fn::IServiceNavigation_GetServiceList, Obj(navigation, n), Obj(criteria, c),
                tv_mode, Signed(list_type), Flag(include_default_current), Obj(out, o))) {
    return *fault;
  }
  QORM_STvMode mode;
  // The list type must be 0 to 2, one of the three kinds that Admit knows.
  if (!n || !c || !o || list_type < kListDisplayable || list_type > kListWithHidden ||
      !ResolveTvMode(tv_mode, &mode)) {
    return QORM_ERROR_INVALID_PARAMETER;
  }
  const auto db = Sim().database().Get();
  const Query query = QueryOf(*c);
  const Service* current = nullptr;
  if (include_default_current) {
    // The current service is taken as a default only when it exists in the database and is in the
    // resolved mode.
    if (auto id = CurrentService(n->pipeline, false)) current = db->Find(*id);
    if (current != nullptr && !InTvMode(*current, mode)) current = nullptr;
  }
  // The current service, when set, is passed to Run as the reference, so it takes its place in the
  // list's order.
  const auto services = query.Run(*db, Admit{mode, list_type}, current);
  std::vector<void*> elements;
  elements.reserve(services.size());
  for (const Service* s : services) {
    // Each listed service gets a new service data object filled with the query's result tags. The
    // vector keeps only its raw pointer.
    elements.push_back(
        Sim().objects().Create<QORM_HServiceData_>(s->id, query.ResultTags(*s)).get());
  }
  // The new elements replace the vector's content in one step under out's lock.
  base::MutexLock lock(&o->mutex);
  o->elements = std::move(elements);
  return QORM_ERROR_NONE;
}

QORM_EError QORM_IServiceNavigation_GetCurrentServiceInfo(QORM_IServiceNavigation navigation,
                                                          QORM_HCriteriaHelper criteria,
                                                          QORM_STvMode tv_mode,
                                                          QORM_HServiceData out) {
  return CurrentInfo(Fn::IServiceNavigation_GetCurrentServiceInfo, Which::kCurrent, navigation,
                     criteria, tv_mode, out);
}

QORM_EError QORM_IServiceNavigation_GetCurrentLumoServiceInfo(QORM_IServiceNavigation navigation,
                                                              QORM_HCriteriaHelper criteria,
                                                              QORM_STvMode tv_mode,
                                                              QORM_HServiceData out) {
  return CurrentInfo(Fn::IServiceNavigation_GetCurrentLumoServiceInfo, Which::kLumo, navigation,
                     criteria, tv_mode, out);
}

// The service last watched on the pipeline when the criteria list it, else
// the list's first.
QORM_EError QORM_IServiceNavigation_GetOptimumService(QORM_IServiceNavigation navigation,
                                                      QORM_HCriteriaHelper criteria,
                                                      QORM_STvMode tv_mode, QORM_HServiceData out) {
  auto n = Live(navigation);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault = Enter(Fn::IServiceNavigation_GetOptimumService, Obj(navigation, n),
                         Obj(criteria, c), tv_mode, Obj(out, o))) {
    return *fault;
  }
  QORM_STvMode mode;
  if (!n || !c || !o || !ResolveTvMode(tv_mode, &mode)) return QORM_ERROR_INVALID_PARAMETER;
  const auto db = Sim().database().Get();
  const Query query = QueryOf(*c);
  // No reference is passed, so the last-watched service counts only if it is navigable and matches
  // the criteria.
  const auto list = query.Run(*db, Admit{mode, kListNavigable});
  if (list.empty()) return QORM_ERROR_NO_DATA;
  const Service* chosen = list.front();
  // For example, with the list [A, B, C] and current service B, B is chosen. With current D, which
  // is not in the list, A is chosen.
  if (auto id = CurrentService(n->pipeline, false)) {
    auto it =
        std::find_if(list.begin(), list.end(), [&](const Service* s) { return s->id == *id; });
    if (it != list.end()) chosen = *it;
  }
  Fill(*o, *chosen, query);
  return QORM_ERROR_NONE;
}

QORM_EError QORM_IServiceNavigation_GetNextServiceInfo(QORM_IServiceNavigation navigation,
                                                       QORM_HCriteriaHelper criteria,
                                                       QORM_STvMode tv_mode,
                                                       uint64_t reference_service_id,
                                                       QORM_HServiceData out) {
  return NeighbourInfo(Fn::IServiceNavigation_GetNextServiceInfo, +1, navigation, criteria, tv_mode,
                       reference_service_id, out);
}

QORM_EError QORM_IServiceNavigation_GetPreviousServiceInfo(QORM_IServiceNavigation navigation,
                                                           QORM_HCriteriaHelper criteria,
                                                           QORM_STvMode tv_mode,
                                                           uint64_t reference_service_id,
                                                           QORM_HServiceData out) {
  return NeighbourInfo(Fn::IServiceNavigation_GetPreviousServiceInfo, -1, navigation, criteria,
                       tv_mode, reference_service_id, out);
}

// A service id the database does not have is refused with -22; so are an
// unknown direction and an application id that is not a live text object
// (NULL is allowed: no application).
QORM_EError QORM_IServiceNavigation_SetService(QORM_IServiceNavigation navigation,
                                               uint64_t service_id,
                                               QORM_EServiceChangeDirection direction,
                                               bool cache_only, QORM_HString app_id) {
  auto n = Live(navigation);
  auto a = Live(app_id);
  if (auto fault = Enter(Fn::IServiceNavigation_SetService, Obj(navigation, n), Id(service_id),
                         Signed(direction), Flag(cache_only), Obj(app_id, a))) {
    return *fault;
  }
  // A null application id is accepted. A non-null one must be live, and the direction must be 0 to
  // 3.
  if (!n || (app_id != nullptr && !a) || direction < 0 || direction > kLastChangeDirection) {
    return QORM_ERROR_INVALID_PARAMETER;
  }
  const auto db = Sim().database().Get();
  const Service* service = db->Find(service_id);
  // An unknown id gives -22 here, whereas navigation that finds nothing gives NO_DATA.
  if (service == nullptr) return QORM_ERROR_INVALID_PARAMETER;
  // No TV mode, list type or criteria check applies, so a hidden or eliminated service can be
  // tuned by id.
  Tune(n->pipeline, *service, cache_only);
  return QORM_ERROR_NONE;
}

QORM_EError QORM_IServiceNavigation_SetNextService(QORM_IServiceNavigation navigation,
                                                   QORM_HCriteriaHelper criteria,
                                                   QORM_HServiceData out) {
  return ChangeService(Fn::IServiceNavigation_SetNextService, +1, navigation, criteria, out);
}

QORM_EError QORM_IServiceNavigation_SetPreviousService(QORM_IServiceNavigation navigation,
                                                       QORM_HCriteriaHelper criteria,
                                                       QORM_HServiceData out) {
  return ChangeService(Fn::IServiceNavigation_SetPreviousService, -1, navigation, criteria, out);
}

QORM_IService QORM_IService_Create(void) {
  return CreateObject<QORM_IService_>(Enter(Fn::IService_Create));
}

QORM_EError QORM_IService_Destroy(QORM_IService storage) {
  return DestroyObject(Fn::IService_Destroy, storage);
}

// The first service, of any antenna and list, that the criteria select.
QORM_EError QORM_IService_FindService(QORM_IService storage, QORM_HCriteriaHelper criteria,
                                      QORM_HServiceData out) {
  auto s = Live(storage);
  auto c = Live(criteria);
  auto o = Live(out);
  if (auto fault =
          Enter(Fn::IService_FindService, Obj(storage, s), Obj(criteria, c), Obj(out, o))) {
    return *fault;
  }
  if (!s || !c || !o) return QORM_ERROR_INVALID_PARAMETER;
  const auto db = Sim().database().Get();
  const Query query = QueryOf(*c);
  // The admit function accepts every service, so only the criteria filter. The result is the first
  // service in the query's order.
  const auto found = query.Run(*db, [](const Service&) { return true; });
  if (found.empty()) return QORM_ERROR_NO_DATA;
  Fill(*o, *found.front(), query);
  return QORM_ERROR_NONE;
}

namespace {

int32_t PackLanguage(const std::string& code) {
  int32_t packed = 0;
  // Each character becomes one byte, with the first one highest. For example, "en" packs to ('e'
  // << 8) | 'n' = 0x656E. Beyond four characters, the earliest ones are shifted out.
  for (char ch : code) packed = (packed << 8) | static_cast<unsigned char>(ch);
  return packed;
}

// The name in the preferred language when the service has one, else its
// name, else its short name.
const qorsim::WideText* PreferredName(const TagMap& tags, int32_t language) {
  const Value* lang = tags.Find(tag::kMultilangServiceNameLang);
  const Value* multilang = tags.Find(tag::kMultilangServiceName);
  // The multilingual name is used only when its language tag equals the packed preferred language.
  // Otherwise the search falls through to the plain names.
  if (lang && multilang && std::get<int32_t>(*lang) == language) {
    return &std::get<qorsim::WideText>(*multilang);
  }
  // The name is tried before the short name. The first one present wins.
  for (uint32_t t : {tag::kServiceName, tag::kShortServiceName}) {
    if (const Value* name = tags.Find(t)) return &std::get<qorsim::WideText>(*name);
  }
  return nullptr;
}

}  // namespace

// Read from the object's own values; when it carries no name (a list
// fetched without one), from the database's record of its service.
QORM_EError QORM_IServiceUtility_GetServiceNameByPreferredLanguage(QORM_HServiceData sd,
                                                                   int32_t flags,
                                                                   QORM_HWString out) {
  auto d = Live(sd);
  auto o = Live(out);
  if (auto fault = Enter(Fn::IServiceUtility_GetServiceNameByPreferredLanguage, Obj(sd, d),
                         Signed(flags), Obj(out, o))) {
    return *fault;
  }
  if (!d || !o) return QORM_ERROR_INVALID_PARAMETER;
  std::shared_ptr<const TagMap> tags;
  std::optional<uint64_t> id;
  {
    // The tag pointer and the id are copied under the lock, and the name search then runs without
    // holding it.
    base::MutexLock lock(&d->mutex);
    tags = d->tags;
    id = d->service_id;
  }
  // The preferred language is read from the TV state and packed the same way as the stored
  // language tag.
  const int32_t language =
      PackLanguage(Sim().tv().With([](TvData& t) { return t.preferred_language; }));
  const qorsim::WideText* name = PreferredName(*tags, language);
  const auto db = Sim().database().Get();
  // The database is consulted only when the object's own tags give no name and it carries a
  // service id.
  if (name == nullptr && id) {
    if (const Service* service = db->Find(*id)) name = PreferredName(*service->tags, language);
  }
  if (name == nullptr) return QORM_ERROR_NO_DATA;
  // The name's UTF-16 code units are copied, and a terminating zero is appended before the string
  // replaces out's content.
  std::vector<uint16_t> units(name->begin(), name->end());
  units.push_back(0);
  base::MutexLock lock(&o->mutex);
  o->units = std::move(units);
  return QORM_ERROR_NONE;
}
