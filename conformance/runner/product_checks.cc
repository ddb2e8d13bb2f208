// Checks through the product, as a page uses it: invariants that hold on any
// set, whatever its line-up. Nothing here assumes a service, a number or a
// name; the line-up is discovered first.
#include <math.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit.h"
#include "product.h"
#include "session.h"

namespace conformance {
namespace {

// Uses the form --pipeline takes: {1, 0} gives "1/0".
std::string PipelineText(const PipelineId& pipeline) {
  return std::to_string(pipeline.profile_type) + "/" + std::to_string(pipeline.screen_id);
}

// A max_services of 0 means no limit; otherwise the smaller wins, so 12 services with
// --max-services 5 gives 5.
size_t Limit(const Context& context, size_t size) {
  size_t max = context.options().max_services;
  return max == 0 ? size : std::min(max, size);
}

// The line-up every per-service check walks: all services of the TV's own
// mode, hidden ones included.
std::vector<std::string> Lineup(Context& context, Page& page) {
  // The navigation and criteria objects made here are left to the page's close. Interrupts are
  // checked between services as the ids are read.
  Objects objects(page);
  int navigation = objects.Navigation(context.options().pipeline);
  int criteria = objects.Criteria();
  return ListServiceIds(page, navigation, criteria, 2, &context);
}

// A service data object filled with one service, found through the storage
// by its id. Throws CheckFailed.
int FindService(Page& page, const std::string& id) {
  // The storage and the criteria are destroyed only on success, without checking those answers; on
  // a throw they stay with the page. The caller owns the returned data object and destroys it.
  Objects objects(page);
  int storage = page.Create("ServiceStorage_serviceStorageCreate");
  int criteria = objects.Criteria();
  int data = objects.ServiceData();
  Reply where = page.Sync("CriteriaHelper_addWhereServiceId",
                          Args({{"criteriaHelperHandle", Num(criteria)}, {"serviceId", Str(id)}}));
  if (!where.ok()) throw CheckFailed("addWhereServiceId " + id + ": " + where.Describe());
  Reply found = page.Sync("ServiceStorage_serviceStorageFindService",
                          Args({{"serviceStorageHandle", Num(storage)},
                                {"criteriaHelperHandle", Num(criteria)},
                                {"serviceDataHandle", Num(data)}}));
  if (!found.ok()) throw CheckFailed("findService " + id + ": " + found.Describe());
  page.Sync("ServiceStorage_serviceStorageDestroy", Args({{"serviceStorageHandle", Num(storage)}}));
  page.Sync("CriteriaHelper_criteriaHelperDestroy",
            Args({{"criteriaHelperHandle", Num(criteria)}}));
  return data;
}

Reply GetTag(Page& page, int data, double tag, TagType type) {
  // The service-id getter takes the handle alone, so no tag is sent for that type; every other
  // getter also takes the tag number.
  if (type == TagType::kServiceId) {
    return page.Sync(GetterOf(type), Args({{"serviceDataHandle", Num(data)}}));
  }
  return page.Sync(GetterOf(type), Args({{"serviceDataHandle", Num(data)}, {"tag", Num(tag)}}));
}

// Accepts whole numbers within [min, max], both ends included: 3.0 passes, 3.5 fails the floor
// test, and so does NaN, which equals nothing.
bool IsInteger(const picojson::value& value, double min, double max) {
  if (!value.is<double>()) return false;
  double number = value.get<double>();
  return number == floor(number) && number >= min && number <= max;
}

// Allows up to 20 digits, the length of the largest unsigned 64-bit value. Empty text, signs and
// spaces are refused.
bool IsDecimal(const std::string& text) {
  return !text.empty() && text.size() <= 20 &&
         text.find_first_not_of("0123456789") == std::string::npos;
}

// Why a value is not of the type, or "".
std::string TypeProblem(const picojson::value& value, TagType type) {
  // Long is a signed 32-bit whole number and unsigned short one from 0 to 65535. Both string types
  // need only a string. A service id, and each element of a vector, must be decimal text as
  // IsDecimal defines it.
  switch (type) {
    case TagType::kBool:
      return value.is<bool>() ? "" : "not a boolean";
    case TagType::kLong:
      return IsInteger(value, -2147483648.0, 2147483647.0) ? "" : "not a 32-bit integer";
    case TagType::kUShort:
      return IsInteger(value, 0, 65535) ? "" : "not an integer of 0 to 65535";
    case TagType::kString:
    case TagType::kWString:
      return value.is<std::string>() ? "" : "not a string";
    case TagType::kServiceId:
      return value.is<std::string>() && IsDecimal(value.get<std::string>()) ? ""
                                                                            : "not decimal text";
    case TagType::kVector:
      if (!value.is<picojson::array>()) return "not an array";
      for (const picojson::value& element : value.get<picojson::array>()) {
        if (!element.is<std::string>() || !IsDecimal(element.get<std::string>())) {
          return "an element is not decimal text";
        }
      }
      return "";
  }
  // Reached only for a value outside the enum, since every case returns.
  return "unknown type";
}

// An error reply must carry what a page's error callback reads.
std::string ErrorShapeProblem(const Reply& reply) {
  // An ok reply also fails the first test, so callers use this only where an error is wanted or
  // after ok has failed. An error needs a non-zero code or a name, and always a message.
  if (!reply.error()) return "neither success nor error: " + reply.raw.substr(0, 200);
  if (reply.code == 0 && reply.name.empty()) return "error without code or name: " + reply.raw;
  if (reply.message.empty()) return "error without a message: " + reply.raw;
  return "";
}

// ---- api ----

void ApiVersion(Context& context) {
  // Each check opens its own Page, which closes on return and releases what the check did not
  // destroy. The note reads "version X".
  Page page(context.session());
  Reply reply = page.Sync("QORManager_getVersion");
  context.Require(reply.ok(), "getVersion: " + reply.Describe());
  context.Require(reply.result.is<std::string>() && !reply.result.get<std::string>().empty(),
                  "getVersion answered no text: " + reply.raw);
  context.Note("version " + reply.result.get<std::string>());
}

void ApiTvMode(Context& context) {
  Page page(context.session());
  int navigation = Objects(page).Navigation(context.options().pipeline);
  Reply reply = page.Async("ServiceNavigation_getTvMode",
                           Args({{"serviceNavigationHandle", Num(navigation)}}));
  context.Require(reply.ok(), "getTvMode: " + reply.Describe());
  context.Require(reply.result.is<picojson::object>(),
                  "getTvMode answered no object: " + reply.raw);
  const picojson::object& mode = reply.result.get<picojson::object>();
  // Both members must be non-empty strings; the note reads "antenna, service".
  for (const char* member : {"antennaMode", "serviceMode"}) {
    auto it = mode.find(member);
    context.Require(
        it != mode.end() && it->second.is<std::string>() && !it->second.get<std::string>().empty(),
        std::string("getTvMode's ") + member + " is no name: " + reply.raw);
  }
  context.Note(mode.at("antennaMode").get<std::string>() + ", " +
               mode.at("serviceMode").get<std::string>());
}

void ApiSourceState(Context& context) {
  Page page(context.session());
  int source = page.Create("SourceControl_sourceControlCreate",
                           Args({{"pipeline", PipelineValue(context.options().pipeline)}}));
  Reply reply =
      page.Async("SourceControl_getSourceState", Args({{"sourceControlHandle", Num(source)}}));
  // A not-supported answer turns into a skip naming the pipeline; any other error fails.
  if (reply.error() && reply.code == -0x3ffffffe) {  // QORM_ERROR_NOT_SUPPORTED
    context.Skip("the set has no source state on pipeline " +
                 PipelineText(context.options().pipeline));
  }
  context.Require(reply.ok(), "getSourceState: " + reply.Describe());
  context.Require(IsInteger(reply.result, -2147483648.0, 2147483647.0),
                  "getSourceState answered no integer: " + reply.raw);
  context.Note("state " + reply.result.to_str());
}

// ---- services ----

void ServicesDataTypes(Context& context) {
  // The tag table comes from the installed library's own script, so the check follows whatever
  // tags that build declares. Without a table it skips before any service is read.
  std::map<uint32_t, TagInfo> tags = ReadTagTypes(context.session().javascript_api());
  if (tags.empty()) context.Skip("the library's script declares no tag table this runner reads");
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.empty()) context.Skip("the set lists no service");
  size_t values = 0, absent = 0;
  size_t count = Limit(context, ids.size());
  for (size_t i = 0; i < count; ++i) {
    int data = FindService(page, ids[i]);
    // Tags go in ascending number order, as std::map keeps them. A value must have its tag's type,
    // and a service-id value must equal the id the service was found by. A missing value is
    // allowed, but its error must carry a code or name and a message; the note then reads e.g. "2
    // services, 40 tags, 70 values, 10 absent".
    for (const auto& tag : tags) {
      context.StopIfInterrupted();
      Reply reply = GetTag(page, data, tag.first, tag.second.type);
      std::string where =
          "service " + ids[i] + ", " + tag.second.name + " (" + TypeName(tag.second.type) + ")";
      if (reply.ok()) {
        std::string problem = TypeProblem(reply.result, tag.second.type);
        context.Require(problem.empty(), where + ": " + problem + ": " + reply.raw.substr(0, 200));
        if (tag.second.type == TagType::kServiceId) {
          context.Require(reply.result.get<std::string>() == ids[i],
                          where + ": reads " + reply.result.to_str());
        }
        ++values;
      } else {
        std::string problem = ErrorShapeProblem(reply);
        context.Require(problem.empty(), where + ": " + problem);
        ++absent;
      }
    }
    // Destroyed per service, so only one found object lives at a time; the answer is not checked.
    page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(data)}}));
  }
  context.Note(std::to_string(count) + " services, " + std::to_string(tags.size()) + " tags, " +
               std::to_string(values) + " values, " + std::to_string(absent) + " absent");
}

// The wide-string value of a tag, or "" with *present false.
std::string WideTag(Page& page, int data, double tag, bool* present) {
  // Every tag is read through the wide-string getter, whatever its declared type; a success that
  // is no string counts as absent.
  Reply reply = GetTag(page, data, tag, TagType::kWString);
  *present = reply.ok() && reply.result.is<std::string>();
  return *present ? reply.result.get<std::string>() : "";
}

void ServicesNamesAgree(Context& context) {
  // Compares three readings of each service: the list's own service data object, the object the
  // storage finds by id, and getServiceName.
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.empty()) context.Skip("the set lists no service");
  Objects objects(page);
  int navigation = objects.Navigation(context.options().pipeline);
  int criteria = objects.Criteria();
  // The list's own objects carry the names the list read.
  std::vector<int> listed = ListServiceHandles(page, navigation, criteria, 2);
  context.Require(listed.size() == ids.size(), "two reads of the list differ in size");
  size_t count = Limit(context, ids.size()), named = 0;
  for (size_t i = 0; i < count; ++i) {
    context.StopIfInterrupted();
    context.Require(ServiceIdOf(page, listed[i]) == ids[i],
                    "two reads of the list differ in order");
    int found = FindService(page, ids[i]);
    bool in_list = false, in_found = false;
    std::string list_name = WideTag(page, listed[i], kTagServiceName, &in_list);
    std::string found_name = WideTag(page, found, kTagServiceName, &in_found);
    // Presence and value must both agree, so a name in one object and none in the other fails even
    // when both read "".
    context.Require(in_list == in_found && list_name == found_name,
                    "service " + ids[i] + ": the list names it '" + list_name + "', the storage '" +
                        found_name + "'");
    Reply preferred =
        page.Sync("ServiceUtility_getServiceName", Args({{"serviceDataHandle", Num(listed[i])}}));
    std::set<std::string> names;
    // The preferred name must equal one of the service's name, multilingual name or short name, as
    // present on the list object: with names {"One", "1"}, "1" is accepted.
    for (double tag : {kTagServiceName, kTagMultilangServiceName, kTagShortServiceName}) {
      bool present = false;
      std::string name = WideTag(page, listed[i], tag, &present);
      if (present) names.insert(name);
    }
    // A service whose list object has a name must have a preferred name; for others it is
    // optional. named counts the services that answered one.
    if (in_list) {
      context.Require(preferred.ok(), "service " + ids[i] + " has a name but getServiceName: " +
                                          preferred.Describe());
    }
    if (preferred.ok()) {
      context.Require(preferred.result.is<std::string>() &&
                          names.count(preferred.result.get<std::string>()) != 0,
                      "service " + ids[i] + ": getServiceName answers " +
                          preferred.result.to_str() + ", none of the service's names");
      ++named;
    }
    page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(found)}}));
  }
  context.Note(std::to_string(count) + " services, " + std::to_string(named) + " named");
}

// ---- criteria ----

struct TagValues {
  double tag;
  TagType type;
  const char* name;
  const char* where;  // the command a page's script uses for this type
};

// The three numeric tags used both as filters and as sort keys. The channel type goes through the
// int where, and the service type and channel number through the unsigned-short one.
const TagValues kFilterTags[] = {
    {kTagChannelType, TagType::kLong, "SDTAG_CHANNEL_TYPE", "CriteriaHelper_addWhereInt"},
    {kTagServiceType, TagType::kUShort, "SDTAG_SERVICE_TYPE", "CriteriaHelper_addWhereUShort"},
    {kTagChannelNumber, TagType::kUShort, "SDTAG_CHANNEL_NUMBER", "CriteriaHelper_addWhereUShort"},
};

// Each listed service's value of a numeric tag (services without one are
// left out).
std::map<std::string, double> NumericValues(Context& context, Page& page,
                                            const std::vector<std::string>& ids, double tag,
                                            TagType type) {
  // Keyed by id, so a duplicate id collapses. A service whose reply fails or is no number gets no
  // entry, and a FindService failure ends the check.
  std::map<std::string, double> values;
  for (const std::string& id : ids) {
    context.StopIfInterrupted();
    int data = FindService(page, id);
    Reply reply = GetTag(page, data, tag, type);
    if (reply.ok() && reply.result.is<double>()) values[id] = reply.result.get<double>();
    page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(data)}}));
  }
  return values;
}

// Each call uses a fresh criteria holding one where condition, destroyed afterwards without
// checking the answer. The list is read with no context, so no interrupt is checked inside it.
std::vector<std::string> Filtered(Page& page, int navigation, const std::string& command,
                                  double tag, double value) {
  int criteria = Objects(page).Criteria();
  Reply where = page.Sync(
      command,
      Args({{"criteriaHelperHandle", Num(criteria)}, {"tag", Num(tag)}, {"tagValue", Num(value)}}));
  if (!where.ok()) throw CheckFailed(command + ": " + where.Describe());
  std::vector<std::string> ids = ListServiceIds(page, navigation, criteria, 2, nullptr);
  page.Sync("CriteriaHelper_criteriaHelperDestroy",
            Args({{"criteriaHelperHandle", Num(criteria)}}));
  return ids;
}

void CriteriaNarrow(Context& context) {
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.empty()) context.Skip("the set lists no service");
  std::set<std::string> all(ids.begin(), ids.end());
  int navigation = Objects(page).Navigation(context.options().pipeline);
  size_t conditions = 0;
  // Per tag, at most the three smallest distinct values are tried, in the order std::set keeps
  // them; tried++ == 3 breaks on the fourth.
  for (const TagValues& filter : kFilterTags) {
    std::map<std::string, double> values =
        NumericValues(context, page, ids, filter.tag, filter.type);
    std::set<double> distinct;
    for (const auto& value : values) distinct.insert(value.second);
    size_t tried = 0;
    for (double value : distinct) {
      if (tried++ == 3) break;
      std::string what =
          std::string(filter.name) + " = " + std::to_string(static_cast<long>(value));
      std::vector<std::string> where = Filtered(page, navigation, filter.where, filter.tag, value);
      std::set<std::string> selected(where.begin(), where.end());
      size_t expected = 0;
      // expected counts the services whose read value equals this one. With values {A:1, B:1, C:2}
      // and value 1 it is two, and the where list must be exactly A and B. A service without a
      // value may not appear in it.
      for (const auto& entry : values) expected += entry.second == value ? 1 : 0;
      for (const std::string& id : where) {
        context.Require(all.count(id) != 0, what + " lists " + id + ", which the full list lacks");
        auto it = values.find(id);
        context.Require(it != values.end() && it->second == value,
                        what + " lists " + id + ", whose value is not " + what);
      }
      context.Require(where.size() == expected, what + " lists " + std::to_string(where.size()) +
                                                    " services, the data has " +
                                                    std::to_string(expected));
      // The negative condition uses addWhereNotInt for all three tags, the unsigned-short ones
      // included. It may share no service with the where list, may name only known services, and
      // must include every service whose known value differs (C above). Services without a value
      // are left free.
      std::vector<std::string> not_where =
          Filtered(page, navigation, "CriteriaHelper_addWhereNotInt", filter.tag, value);
      std::set<std::string> excluded(not_where.begin(), not_where.end());
      for (const std::string& id : not_where) {
        context.Require(selected.count(id) == 0, "not " + what + " lists " + id + " as well");
        context.Require(all.count(id) != 0, "not " + what + " lists " + id + ", unknown");
      }
      for (const auto& entry : values) {
        if (entry.second != value) {
          context.Require(excluded.count(entry.first) != 0,
                          "not " + what + " leaves out " + entry.first + ", whose value is " +
                              std::to_string(static_cast<long>(entry.second)));
        }
      }
      ++conditions;
    }
  }
  // conditions counts the values tried over all tags, so this skip means no tag had a value on any
  // service.
  if (conditions == 0) context.Skip("no service carries a channel type, service type or number");
  context.Note(std::to_string(conditions) + " conditions over " + std::to_string(ids.size()) +
               " services");
}

void CriteriaServiceId(Context& context) {
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.empty()) context.Skip("the set lists no service");
  int navigation = Objects(page).Navigation(context.options().pipeline);
  // At most ten services, fewer when --max-services is smaller. Each is looked up with a criteria
  // of its own, which stays with the page.
  size_t count = std::min<size_t>(Limit(context, ids.size()), 10);
  for (size_t i = 0; i < count; ++i) {
    int criteria = Objects(page).Criteria();
    Reply where =
        page.Sync("CriteriaHelper_addWhereServiceId",
                  Args({{"criteriaHelperHandle", Num(criteria)}, {"serviceId", Str(ids[i])}}));
    context.Require(where.ok(), "addWhereServiceId: " + where.Describe());
    std::vector<std::string> listed = ListServiceIds(page, navigation, criteria, 2, &context);
    // The list must hold that one id and nothing else.
    context.Require(listed == std::vector<std::string>{ids[i]},
                    "the list of service " + ids[i] + " holds " + std::to_string(listed.size()) +
                        " services" + (listed.empty() ? "" : ", first " + listed.front()));
  }
  context.Note(std::to_string(count) + " services");
}

void CriteriaSortOrders(Context& context) {
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.size() < 2) context.Skip("the set lists fewer than two services");
  int navigation = Objects(page).Navigation(context.options().pipeline);
  std::set<std::string> all(ids.begin(), ids.end());
  size_t orders = 0;
  for (const TagValues& sort : kFilterTags) {
    // A tag needs values on two services to show an order. Each direction, sortOrder 0 ascending
    // and 1 descending, counts as one order, up to six in all.
    std::map<std::string, double> values = NumericValues(context, page, ids, sort.tag, sort.type);
    if (values.size() < 2) continue;
    for (double order : {0.0, 1.0}) {
      int criteria = Objects(page).Criteria();
      Reply by = page.Sync("CriteriaHelper_orderBy", Args({{"criteriaHelperHandle", Num(criteria)},
                                                           {"tag", Num(sort.tag)},
                                                           {"sortOrder", Num(order)}}));
      context.Require(by.ok(), "orderBy: " + by.Describe());
      std::vector<std::string> sorted = ListServiceIds(page, navigation, criteria, 2, &context);
      std::string what = std::string(sort.name) + (order == 0 ? " ascending" : " descending");
      // Sorting may neither add nor drop services: the result must have the same set and the same
      // length as the unsorted list.
      context.Require(
          std::set<std::string>(sorted.begin(), sorted.end()) == all && sorted.size() == ids.size(),
          what + " lists other services than the unsorted list");
      bool have_last = false;
      double last = 0;
      // Services without a value are skipped in the comparison, and ties pass: ascending 3, 5, 5,
      // 7 holds, while 5 before 3 fails with "5 before 3".
      for (const std::string& id : sorted) {
        auto it = values.find(id);
        if (it == values.end()) continue;
        if (have_last) {
          bool holds = order == 0 ? last <= it->second : last >= it->second;
          context.Require(holds, what + ": " + std::to_string(static_cast<long>(last)) +
                                     " before " + std::to_string(static_cast<long>(it->second)) +
                                     " (service " + id + ")");
        }
        have_last = true;
        last = it->second;
      }
      ++orders;
    }
  }
  if (orders == 0) context.Skip("no numeric tag has values on two services");
  context.Note(std::to_string(orders) + " orders");
}

void CriteriaNavigationModes(Context& context) {
  Page page(context.session());
  std::vector<std::string> ids = Lineup(context, page);
  if (ids.empty()) context.Skip("the set lists no service");
  std::set<std::string> all(ids.begin(), ids.end());
  std::map<std::string, bool> digital;
  // Each service's digital flag is read once; a service without a readable flag counts as not
  // digital below.
  for (const std::string& id : ids) {
    context.StopIfInterrupted();
    int data = FindService(page, id);
    Reply reply = GetTag(page, data, kTagDigital, TagType::kBool);
    if (reply.ok() && reply.result.is<bool>()) digital[id] = reply.result.get<bool>();
    page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(data)}}));
  }
  int navigation = Objects(page).Navigation(context.options().pipeline);
  struct Mode {
    double mode;
    const char* name;
    bool digital;
  };
  // The digital list (mode 1) may hold only services whose flag is true, and the analog list (mode
  // 2) only the rest. A service in neither list is not checked, and this check writes no note.
  for (const Mode& mode : {Mode{1, "digital", true}, Mode{2, "analog", false}}) {
    int criteria = Objects(page).Criteria();
    Reply filled = page.Sync("NavigationCriteria_getNavigationCriteria",
                             Args({{"criteriaHelperHandle", Num(criteria)},
                                   {"sortmode", Num(0)},
                                   {"mode", Num(mode.mode)}}));
    context.Require(filled.ok(),
                    std::string("getNavigationCriteria ") + mode.name + ": " + filled.Describe());
    for (const std::string& id : ListServiceIds(page, navigation, criteria, 2, &context)) {
      context.Require(all.count(id) != 0, std::string(mode.name) + " lists unknown " + id);
      auto it = digital.find(id);
      bool is_digital = it != digital.end() && it->second;
      context.Require(is_digital == mode.digital,
                      std::string("the ") + mode.name + " list holds service " + id +
                          (is_digital ? ", which is digital" : ", which is not digital"));
    }
  }
}

// ---- navigation ----

std::string Neighbour(Page& page, const char* command, int navigation, int criteria,
                      const std::string& reference) {
  // Fills a fresh data object with the neighbour of reference in the list that criteria selects,
  // reads its id and destroys the object without checking the answer. A failed call throws
  // CheckFailed.
  int data = Objects(page).ServiceData();
  Reply reply = page.Async(command, Args({{"serviceNavigationHandle", Num(navigation)},
                                          {"criteriaHelperHandle", Num(criteria)},
                                          {"serviceDataHandle", Num(data)},
                                          {"tvMode", TvModeValue(kAuto, kAuto)},
                                          {"referenceServiceId", Str(reference)}}));
  if (!reply.ok())
    throw CheckFailed(std::string(command) + " of " + reference + ": " + reply.Describe());
  std::string id = ServiceIdOf(page, data);
  page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(data)}}));
  return id;
}

void NavigationNextPreviousInverse(Context& context) {
  Page page(context.session());
  Objects objects(page);
  int navigation = objects.Navigation(context.options().pipeline);
  int criteria = objects.Criteria();
  // List type 1 is the navigable list; next and previous are checked only within it.
  std::vector<std::string> ids = ListServiceIds(page, navigation, criteria, 1, &context);
  if (ids.size() < 2) context.Skip("the navigable list has fewer than two services");
  std::set<std::string> navigable(ids.begin(), ids.end());
  size_t count = Limit(context, ids.size());
  for (size_t i = 0; i < count; ++i) {
    context.StopIfInterrupted();
    const std::string& id = ids[i];
    std::string next =
        Neighbour(page, "ServiceNavigation_getNextServiceInfo", navigation, criteria, id);
    context.Require(navigable.count(next) != 0,
                    "next of " + id + " is " + next + ", not in the navigable list");
    context.Require(next != id, "next of " + id + " is itself");
    std::string back =
        Neighbour(page, "ServiceNavigation_getPreviousServiceInfo", navigation, criteria, next);
    context.Require(back == id, "previous of next(" + id + ") = " + next + " is " + back);
    std::string previous =
        Neighbour(page, "ServiceNavigation_getPreviousServiceInfo", navigation, criteria, id);
    std::string forth =
        Neighbour(page, "ServiceNavigation_getNextServiceInfo", navigation, criteria, previous);
    context.Require(forth == id, "next of previous(" + id + ") = " + previous + " is " + forth);
  }
  context.Note(std::to_string(count) + " services");
}

// Registers on the tune signals of two pipelines with watch ids base+0..2.
int SubscribeTuneSignals(Page& page, const PipelineId& pipeline, int watch_base, int subscriber) {
  // Adds kSignalTuneStart and the two signals after it (59 to 61) for one pipeline, with watch ids
  // watch_base to watch_base + 2; any refusal throws CheckFailed. The subscriber handle comes back
  // unchanged.
  for (int k = 0; k < 3; ++k) {
    Reply added = page.Sync("SignalSubscriber_addReceivedSignalCallback",
                            Args({{"subscriberHandle", Num(subscriber)},
                                  {"signal", Num(kSignalTuneStart + k)},
                                  {"pipeline", PipelineValue(pipeline)},
                                  {"watchId", Num(watch_base + k)}}));
    if (!added.ok()) throw CheckFailed("addReceivedSignalCallback: " + added.Describe());
  }
  return subscriber;
}

// A navigable service other than `current` ("" when there is none).
std::string OtherService(Page& page, int navigation, const std::string& current) {
  // Answers the first navigable service that is not current, or the first one when current is "".
  // The criteria stays with the page.
  int criteria = Objects(page).Criteria();
  for (const std::string& id : ListServiceIds(page, navigation, criteria, 1, nullptr)) {
    if (id != current) return id;
  }
  return "";
}

// Tunes and checks the pipeline's signals and current service; `other` is
// a pipeline whose registrations must hear nothing of it.
void TuneAndCheck(Context& context, const PipelineId& tuned, const PipelineId& other) {
  // The restore is registered before anything changes, so a failure at any later step still tunes
  // the pipeline back.
  RestoreCurrentServiceAfter(context, tuned);
  Page page(context.session());
  int navigation = Objects(page).Navigation(tuned);
  std::string current = CurrentServiceId(page, navigation);
  std::string target = OtherService(page, navigation, current);
  if (target.empty()) context.Skip("the navigable list has no service to tune to");
  int subscriber = page.Create("SignalSubscriber_signalSubscriberCreate");
  // One subscriber hears both pipelines: the tuned one on watch ids 100 to 102 and the other on
  // 200 to 202, so a watch id of 200 or more marks a signal heard on the wrong pipeline.
  SubscribeTuneSignals(page, tuned, 100, subscriber);
  SubscribeTuneSignals(page, other, 200, subscriber);
  // Signals of earlier tunes (a restore's, another application's) may still
  // be on their way: let them arrive and drop them.
  for (int quiet = 0; quiet < 10 && page.WaitForEvents(1, 300); ++quiet) page.TakeEvents();
  page.TakeEvents();
  Reply tune = Tune(page, navigation, target);
  context.Require(tune.ok(), "setService " + target + ": " + tune.Describe());
  // arrived comes from waiting for two events within timeout_ms. Every event taken is checked for
  // its pipeline, and the first two must be start, then success or lock failure.
  bool arrived = page.WaitForEvents(2, context.options().timeout_ms);
  // Late signals of the other pipeline would arrive by now as well.
  std::vector<Event> events = page.TakeEvents();
  context.Require(arrived, "the tune to " + target + " brought " + std::to_string(events.size()) +
                               " of its two signals on " + PipelineText(tuned));
  for (const Event& event : events) {
    context.Require(event.watch_id < 200, "signal " + std::to_string(event.signal) +
                                              " of the tune on " + PipelineText(tuned) +
                                              " arrived for pipeline " + PipelineText(other));
  }
  context.Require(events[0].signal == kSignalTuneStart,
                  "the tune's first signal is " + std::to_string(events[0].signal) + ", not start");
  context.Require(
      events[1].signal == kSignalTuneSuccess || events[1].signal == kSignalTunerLockFail,
      "the tune's second signal is " + std::to_string(events[1].signal));
  // The current service must be the target even when the tuner found no lock; the note then ends
  // in ", no lock".
  std::string now = CurrentServiceId(page, navigation);
  context.Require(now == target, "asked for " + target + ", the current service is " +
                                     (now.empty() ? "none" : now));
  Reply destroyed = page.Sync("SignalSubscriber_signalSubscriberDestroy",
                              Args({{"subscriberHandle", Num(subscriber)}}));
  context.Require(destroyed.ok(), "signalSubscriberDestroy: " + destroyed.Describe());
  context.Note("tuned " + PipelineText(tuned) + " from " + (current.empty() ? "none" : current) +
               " to " + target + (events[1].signal == kSignalTunerLockFail ? ", no lock" : ""));
}

void NavigationTune(Context& context) {
  // Without --second-pipeline the other pipeline is the same profile on the next screen id,
  // wrapping from 65535 to 0 in the cast: a tune on 1/0 is checked against 1/1.
  PipelineId other = context.options().pipeline;
  if (context.options().has_second_pipeline) {
    other = context.options().second_pipeline;
  } else {
    // A pipeline of another screen: registrations need no such screen.
    other.screen_id = static_cast<uint16_t>(other.screen_id + 1);
  }
  TuneAndCheck(context, context.options().pipeline, other);
}

void NavigationSecondPipeline(Context& context) {
  if (!context.options().has_second_pipeline) {
    context.Skip("no second pipeline named (--second-pipeline P/S)");
  }
  // The main pipeline is read before and after the tune, each time on a page of its own, and must
  // not change. The second pipeline's restore comes from TuneAndCheck.
  const PipelineId main = context.options().pipeline;
  std::string main_before;
  {
    Page page(context.session());
    main_before = CurrentServiceId(page, Objects(page).Navigation(main));
  }
  TuneAndCheck(context, context.options().second_pipeline, main);
  Page page(context.session());
  std::string main_after = CurrentServiceId(page, Objects(page).Navigation(main));
  context.Require(main_after == main_before, "a tune on the second pipeline changed " +
                                                 PipelineText(main) + " from " + main_before +
                                                 " to " + main_after);
}

void NavigationStep(Context& context) {
  // Registered before any step changes the service.
  RestoreCurrentServiceAfter(context, context.options().pipeline);
  Page page(context.session());
  Objects objects(page);
  int navigation = objects.Navigation(context.options().pipeline);
  int criteria = objects.Criteria();
  if (ListServiceIds(page, navigation, criteria, 1, &context).size() < 2) {
    context.Skip("the navigable list has fewer than two services");
  }
  std::string start = CurrentServiceId(page, navigation);
  if (start.empty()) context.Skip("no service is current on the pipeline");
  std::vector<std::string> visited;
  // Sends setNextService, then setPreviousService, each filling a fresh data object that must name
  // the new current service. From A, next must leave A and previous must return: A -> B -> A. The
  // data objects stay with the page.
  for (const char* command :
       {"ServiceNavigation_setNextService", "ServiceNavigation_setPreviousService"}) {
    int data = objects.ServiceData();
    Reply step = page.Async(command, Args({{"serviceNavigationHandle", Num(navigation)},
                                           {"criteriaHelperHandle", Num(criteria)},
                                           {"serviceDataHandle", Num(data)}}));
    context.Require(step.ok(), std::string(command) + ": " + step.Describe());
    std::string filled = ServiceIdOf(page, data);
    std::string now = CurrentServiceId(page, navigation);
    context.Require(filled == now, std::string(command) + " answered " + filled +
                                       ", the current service is " + now);
    visited.push_back(now);
  }
  context.Require(visited[0] != start, "setNextService stayed on " + start);
  context.Require(visited[1] == start, "next then previous went from " + start + " to " +
                                           visited[1] + " (through " + visited[0] + ")");
  context.Note(start + " -> " + visited[0] + " -> " + visited[1]);
}

// ---- controls ----

void ControlsVideoWindow(Context& context) {
  Session* session = &context.session();
  const PipelineId pipeline = context.options().pipeline;
  // get answers the window id, or -1 when the call fails or the answer is no whole number from 0
  // to 4294967295, so -1 is never a real id.
  auto get = [](Page& page, int video, Reply* reply) {
    *reply = page.Async("VideoControl_getWindowId", Args({{"videoControlHandle", Num(video)}}));
    return reply->ok() && IsInteger(reply->result, 0, 4294967295.0) ? reply->result.get<double>()
                                                                    : -1;
  };
  auto open = [pipeline](Page& page) {
    return page.Create("VideoControl_videoControlCreate",
                       Args({{"pipeline", PipelineValue(pipeline)}}));
  };
  Page page(*session);
  int video = open(page);
  Reply reply;
  double original = get(page, video, &reply);
  context.Require(original >= 0, "getWindowId: " + reply.Describe() + " " + reply.raw);
  // Registered before the change. The restore opens its own page and video control, sets the
  // original id and reads it back, giving the raw answer when the two differ.
  context.OnRestore("video window id " + std::to_string(static_cast<long>(original)), [=] {
    Page restore(*session);
    int control = open(restore);
    Reply set =
        restore.Async("VideoControl_setWindowId",
                      Args({{"videoControlHandle", Num(control)}, {"windowId", Num(original)}}));
    if (!set.ok()) return "setWindowId: " + set.Describe();
    Reply read;
    double now = get(restore, control, &read);
    return now == original ? std::string() : "reads " + read.raw;
  });
  // Moves the id by one, downward at the top of the range: 7 becomes 8, and 4294967295 becomes
  // 4294967294.
  double wanted = original < 4294967295.0 ? original + 1 : original - 1;
  Reply set = page.Async("VideoControl_setWindowId",
                         Args({{"videoControlHandle", Num(video)}, {"windowId", Num(wanted)}}));
  context.Require(set.ok(), "setWindowId: " + set.Describe());
  double now = get(page, video, &reply);
  context.Require(now == wanted, "set window id " + std::to_string(static_cast<long>(wanted)) +
                                     ", read back " + reply.raw);
}

struct UnlockControl {
  const char* name;
  const char* setter;
  const char* getter;
};

// Reads one unlock status, flips it and flips it back, each time requiring 1 or 0 on read-back.
// The set thus ends as it was found, and the restore matters only when the check stops partway.
void CheckUnlock(Context& context, const UnlockControl& control) {
  Session* session = &context.session();
  const PipelineId pipeline = context.options().pipeline;
  auto open = [pipeline](Page& page) {
    return page.Create("LockControl_lockControlCreate",
                       Args({{"pipeline", PipelineValue(pipeline)}}));
  };
  auto get = [control](Page& page, int lock, Reply* reply) {
    *reply = page.Async(control.getter, Args({{"lockControlHandle", Num(lock)}}));
    // get answers a whole number from 0 to 255, or -1 on failure, which the original >= 0 test
    // below refuses.
    return reply->ok() && IsInteger(reply->result, 0, 255) ? reply->result.get<double>() : -1;
  };
  auto set = [control](Page& page, int lock, bool status) {
    return page.Async(control.setter,
                      Args({{"lockControlHandle", Num(lock)}, {"unlockStatus", Bool(status)}}));
  };
  Page page(*session);
  int lock = open(page);
  Reply reply;
  double original = get(page, lock, &reply);
  if (reply.error() && reply.code == -0x3ffffffe) {
    context.Skip(std::string("the set has no ") + control.name + " (" + reply.Describe() + ")");
  }
  context.Require(original >= 0, std::string(control.getter) + ": " + reply.Describe());
  context.OnRestore(
      std::string(control.name) + " " + std::to_string(static_cast<int>(original)), [=] {
        Page restore(*session);
        int handle = open(restore);
        // Sends the original as a boolean, non-zero meaning true, then compares the read-back with
        // the original number.
        Reply put = set(restore, handle, original != 0);
        if (!put.ok()) return std::string(control.setter) + ": " + put.Describe();
        Reply read;
        return get(restore, handle, &read) == original ? std::string() : "reads " + read.raw;
      });
  // From 0 the statuses sent are true then false; from 1, false then true.
  for (bool status : {original == 0, original != 0}) {
    Reply put = set(page, lock, status);
    context.Require(put.ok(), std::string(control.setter) + ": " + put.Describe());
    double now = get(page, lock, &reply);
    context.Require(now == (status ? 1 : 0), std::string(control.name) + " set to " +
                                                 (status ? "true" : "false") + ", read back " +
                                                 reply.raw);
  }
}

void ControlsChildUnlock(Context& context) {
  CheckUnlock(context, {"child unlock status", "LockControl_SetTemporaryServiceChildUnlockStatus",
                        "LockControl_GetTemporaryServiceChildUnlockStatus"});
}

void ControlsZedariUnlock(Context& context) {
  CheckUnlock(context, {"ZEDari unlock status", "LockControl_SetTemporaryZEDariUnlockStatus",
                        "LockControl_GetTemporaryZEDariUnlockStatus"});
}

void ControlsMute(Context& context) {
  Session* session = &context.session();
  const PipelineId pipeline = context.options().pipeline;
  // Each call creates a new AV control on the given page, left to that page's close, and sends the
  // command with mode 0 and the on/off flag.
  auto mute = [pipeline](Page& page, const char* command, bool on) {
    int av =
        page.Create("AVControl_avControlCreate", Args({{"pipeline", PipelineValue(pipeline)}}));
    return page.Async(command,
                      Args({{"avControlHandle", Num(av)}, {"mode", Num(0)}, {"onoff", Bool(on)}}));
  };
  Page page(*session);
  // For each command the restore is registered before the first mute; the mute is then switched on
  // and off, and both answers must be ok.
  for (const char* command : {"AVControl_MuteVideo", "AVControl_MuteAudio"}) {
    // No command reads a mute back: the set is left unmuted, as a set that
    // plays a service is.
    context.OnRestore(std::string(command) + " off", [=] {
      Page restore(*session);
      Reply off = mute(restore, command, false);
      return off.ok() ? std::string() : off.Describe();
    });
    for (bool on : {true, false}) {
      Reply reply = mute(page, command, on);
      context.Require(reply.ok(),
                      std::string(command) + (on ? " on: " : " off: ") + reply.Describe());
    }
  }
  context.Note("mutes cannot be read back; answers checked, left unmuted");
}

void ControlsExclusiveSession(Context& context) {
  const PipelineId pipeline = context.options().pipeline;
  // Only the opener may end the session, so its page lives until the restore.
  auto page = std::make_shared<Page>(context.session());
  int av = page->Create("AVControl_avControlCreate", Args({{"pipeline", PipelineValue(pipeline)}}));
  Reply start =
      page->Async("AVControl_StartExclusiveAVSession", Args({{"avControlHandle", Num(av)}}));
  // An error with code -1 is taken as the session being held elsewhere and skips; any other error
  // fails.
  if (start.error() && start.code == -1) {
    context.Skip("another application holds the exclusive session (" + start.Describe() + ")");
  }
  context.Require(start.ok(), "StartExclusiveAVSession: " + start.Describe());
  // ended is shared with the restore and is set only after a successful end, so the restore sends
  // an end only when the check stopped with the session still open.
  auto ended = std::make_shared<bool>(false);
  context.OnRestore("exclusive session", [page, av, ended] {
    if (*ended) return std::string();
    Reply end =
        page->Async("AVControl_EndExclusiveAVSession", Args({{"avControlHandle", Num(av)}}));
    return end.ok() ? std::string() : "EndExclusiveAVSession: " + end.Describe();
  });
  Reply end = page->Async("AVControl_EndExclusiveAVSession", Args({{"avControlHandle", Num(av)}}));
  context.Require(end.ok(), "EndExclusiveAVSession: " + end.Describe());
  *ended = true;
}

// ---- lifecycle ----

struct Family {
  const char* create;
  const char* destroy;
  const char* handle;
  bool pipeline;
};

// One row per handle type: its create and destroy commands, the name of its handle argument, and
// whether the create takes the pipeline.
const Family kFamilies[] = {
    {"SignalSubscriber_signalSubscriberCreate", "SignalSubscriber_signalSubscriberDestroy",
     "subscriberHandle", false},
    {"ServiceNavigation_serviceNavigationCreate", "ServiceNavigation_serviceNavigationDestroy",
     "serviceNavigationHandle", true},
    {"AVControl_avControlCreate", "AVControl_avControlDestroy", "avControlHandle", true},
    {"VideoControl_videoControlCreate", "VideoControl_videoControlDestroy", "videoControlHandle",
     true},
    {"LockControl_lockControlCreate", "LockControl_lockControlDestroy", "lockControlHandle", true},
    {"SourceControl_sourceControlCreate", "SourceControl_sourceControlDestroy",
     "sourceControlHandle", true},
    {"CriteriaHelper_createCriteriaHelper", "CriteriaHelper_criteriaHelperDestroy",
     "criteriaHelperHandle", false},
    {"ServiceData_serviceDataCreate", "ServiceData_serviceDataDestroy", "serviceDataHandle", false},
    {"ServiceStorage_serviceStorageCreate", "ServiceStorage_serviceStorageDestroy",
     "serviceStorageHandle", false},
};

// Passes the pipeline option as the create's argument when the family takes one; otherwise the
// create gets no arguments.
int CreateOf(Context& context, Page& page, const Family& family) {
  return family.pipeline
             ? page.Create(family.create,
                           Args({{"pipeline", PipelineValue(context.options().pipeline)}}))
             : page.Create(family.create);
}

void LifecycleCreateDestroy(Context& context) {
  Page page(context.session());
  for (const Family& family : kFamilies) {
    // Two creates must give two handles. Each must be destroyed once and then refuse a second
    // destroy. The note reports the row count, nine families.
    int first = CreateOf(context, page, family);
    int second = CreateOf(context, page, family);
    context.Require(first != second, std::string(family.create) + " answered one handle twice");
    for (int handle : {first, second}) {
      Reply destroyed = page.Sync(family.destroy, Args({{family.handle, Num(handle)}}));
      context.Require(destroyed.ok(), std::string(family.destroy) + ": " + destroyed.Describe());
      Reply again = page.Sync(family.destroy, Args({{family.handle, Num(handle)}}));
      context.Require(again.error(),
                      std::string(family.destroy) + " of a destroyed handle: " + again.raw);
    }
  }
  context.Note(std::to_string(sizeof(kFamilies) / sizeof(kFamilies[0])) + " families");
}

void LifecycleUseAfterDestroy(Context& context) {
  Page page(context.session());
  Objects objects(page);
  struct Use {
    const char* destroy;
    const char* handle;
    const char* command;
    picojson::object extra;
  };
  int criteria = objects.Criteria();
  int data = objects.ServiceData();
  int navigation = objects.Navigation(context.options().pipeline);
  int video = page.Create("VideoControl_videoControlCreate",
                          Args({{"pipeline", PipelineValue(context.options().pipeline)}}));
  // Each object is destroyed and then used by one command with its old handle. The extra arguments
  // make the call well formed otherwise, so the handle is the only wrong part.
  const std::pair<int, Use> uses[] = {
      {criteria,
       {"CriteriaHelper_criteriaHelperDestroy", "criteriaHelperHandle",
        "CriteriaHelper_addWhereInt", Args({{"tag", Num(kTagChannelType)}, {"tagValue", Num(1)}})}},
      {data,
       {"ServiceData_serviceDataDestroy",
        "serviceDataHandle",
        "ServiceData_serviceDataGetServiceId",
        {}}},
      {navigation,
       {"ServiceNavigation_serviceNavigationDestroy",
        "serviceNavigationHandle",
        "ServiceNavigation_getTvMode",
        {}}},
      {video,
       {"VideoControl_videoControlDestroy", "videoControlHandle", "VideoControl_getWindowId", {}}},
  };
  for (const auto& use : uses) {
    Reply destroyed = page.Sync(use.second.destroy, Args({{use.second.handle, Num(use.first)}}));
    context.Require(destroyed.ok(), std::string(use.second.destroy) + ": " + destroyed.Describe());
    // The handle is added to a copy of the extras, so the table stays const.
    picojson::object args = use.second.extra;
    args[use.second.handle] = Num(use.first);
    Reply reply = page.Call(use.second.command, args);
    context.Require(reply.error(), std::string(use.second.command) +
                                       " with a destroyed handle: " + reply.raw.substr(0, 200));
  }
}

void LifecyclePageClose(Context& context) {
  std::vector<std::pair<const Family*, int>> handles;
  std::vector<int> listed;
  // stray_posts is read before the first page opens and again after it closes, so the difference
  // counts posts made over this check's pages.
  int posts_before = context.session().monitor().stray_posts.load();
  {
    // The first page lives only in this block. What is created on it is left for its close: one
    // object of each family, the listed service data, and twenty list calls sent with callback ids
    // 1000 to 1019.
    Page first(context.session());
    for (const Family& family : kFamilies)
      handles.emplace_back(&family, CreateOf(context, first, family));
    Objects objects(first);
    listed = ListServiceHandles(first, objects.Navigation(context.options().pipeline),
                                objects.Criteria(), 2);
    // Calls still queued when the page goes: each must be answered before the
    // close returns, or never.
    int navigation = objects.Navigation(context.options().pipeline);
    int criteria = objects.Criteria();
    for (int i = 0; i < 20; ++i) {
      first.Sync("ServiceNavigation_getServiceList",
                 Args({{"serviceNavigationHandle", Num(navigation)},
                       {"criteriaHelperHandle", Num(criteria)},
                       {"tvMode", TvModeValue(kAuto, kAuto)},
                       {"serviceListType", Num(2)},
                       {"includeDefaultCurrent", Bool(false)},
                       {"callbackId", Num(1000 + i)}}));
    }
  }
  // A second page then tries to destroy each old handle; success means the close left that object
  // alive.
  Page second(context.session());
  for (const auto& handle : handles) {
    Reply reply =
        second.Sync(handle.first->destroy, Args({{handle.first->handle, Num(handle.second)}}));
    context.Require(reply.error(), std::string("after the page's close, ") + handle.first->destroy +
                                       " of its handle " + std::to_string(handle.second) +
                                       " succeeded: the handle was left behind");
  }
  for (int handle : listed) {
    Reply reply =
        second.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(handle)}}));
    context.Require(reply.error(), "after the page's close, its listed service data " +
                                       std::to_string(handle) + " was left behind");
  }
  int stray = context.session().monitor().stray_posts.load() - posts_before;
  context.Require(stray == 0,
                  std::to_string(stray) + " messages posted to the page after its close");
  context.Note(std::to_string(handles.size() + listed.size()) + " handles released");
}

// ---- robustness ----

void RobustnessMalformedMessages(Context& context) {
  Page page(context.session());
  const std::string long_name(100000, 'x');
  // Covers empty text, non-JSON, JSON that is no object, a missing or non-string cmd, an empty,
  // unknown or 100000-character name, a name followed by two non-ASCII bytes, args of the wrong
  // kind, and args nested 1000 arrays deep.
  const std::string messages[] = {
      "",
      "not json",
      "{",
      "[]",
      "42",
      "null",
      "\"text\"",
      "{}",
      R"({"args":{}})",
      R"({"cmd":42,"args":{}})",
      R"({"cmd":null})",
      R"({"cmd":"","args":{}})",
      R"({"cmd":"Nope_nothing","args":{}})",
      "{\"cmd\":\"" + long_name + "\",\"args\":{}}",
      "{\"cmd\":\"QORManager_getVersion\xff\xfe\",\"args\":{}}",
      R"({"cmd":"ServiceData_serviceDataGetInt","args":[]})",
      R"({"cmd":"ServiceData_serviceDataGetInt","args":"x"})",
      std::string(R"({"cmd":"CriteriaHelper_fetch","args":{"criteriaHelperHandle":)") +
          std::string(1000, '[') + std::string(1000, ']') + "}}",
  };
  size_t sent = 0;
  for (const std::string& message : messages) {
    // Every reply must be a well-formed error, and getVersion must still answer after each
    // message, so a message that breaks the page is named at once. Only the first 60 characters
    // are shown.
    Reply reply = ParseReply(page.SendRaw(message));
    std::string shown = message.substr(0, 60);
    std::string problem = ErrorShapeProblem(reply);
    context.Require(problem.empty(), "message '" + shown + "': " + problem);
    Reply alive = page.Sync("QORManager_getVersion");
    context.Require(alive.ok(),
                    "after '" + shown + "' the page no longer answers: " + alive.Describe());
    ++sent;
  }
  context.Note(std::to_string(sent) + " messages");
}

void RobustnessBadArguments(Context& context) {
  Page page(context.session());
  Objects objects(page);
  int criteria = objects.Criteria();
  int data = objects.ServiceData();
  int navigation = objects.Navigation(context.options().pipeline);
  struct Case {
    const char* command;
    picojson::object args;
  };
  // Each case gets one argument wrong: it is missing, of the wrong JSON type, or a handle of -1,
  // 1e300 or 0, or a pipeline, tv mode or service id given as a string or number where the other
  // is expected.
  const Case cases[] = {
      {"ServiceData_serviceDataGetInt", Args({{"tag", Num(kTagChannelType)}})},
      {"ServiceData_serviceDataGetInt", Args({{"serviceDataHandle", Str("1")}, {"tag", Num(1)}})},
      {"ServiceData_serviceDataGetInt", Args({{"serviceDataHandle", Num(-1)}, {"tag", Num(1)}})},
      {"ServiceData_serviceDataGetInt", Args({{"serviceDataHandle", Num(1e300)}, {"tag", Num(1)}})},
      {"ServiceData_serviceDataGetInt",
       Args({{"serviceDataHandle", Num(data)}, {"tag", Str("x")}})},
      {"ServiceData_serviceDataSetULLongVector",
       Args({{"serviceDataHandle", Num(data)}, {"tag", Num(65)}, {"vector", Str("1,2")}})},
      {"CriteriaHelper_addWhereServiceId",
       Args({{"criteriaHelperHandle", Num(criteria)}, {"serviceId", Num(1)}})},
      {"CriteriaHelper_orderBy",
       Args({{"criteriaHelperHandle", Num(criteria)}, {"tag", Num(2)}, {"sortOrder", Bool(true)}})},
      {"ServiceNavigation_serviceNavigationCreate", Args({{"pipeline", Str("1/0")}})},
      {"ServiceNavigation_getServiceList", Args({{"serviceNavigationHandle", Num(navigation)},
                                                 {"criteriaHelperHandle", Num(criteria)},
                                                 {"tvMode", Str("auto")},
                                                 {"serviceListType", Num(0)},
                                                 {"includeDefaultCurrent", Bool(false)}})},
      {"ServiceNavigation_getServiceList", Args({{"serviceNavigationHandle", Num(navigation)}})},
      {"ServiceNavigation_setService", Args({{"serviceNavigationHandle", Num(navigation)},
                                             {"serviceId", Num(5)},
                                             {"changeDirection", Num(1)},
                                             {"cacheOnly", Bool(true)},
                                             {"appId", Str("")}})},
      {"VideoControl_setWindowId", Args({{"videoControlHandle", Num(0)}, {"windowId", Num(1)}})},
      {"SignalSubscriber_addReceivedSignalCallback",
       Args({{"subscriberHandle", Num(0)}, {"signal", Num(59)}})},
  };
  size_t sent = 0;
  // As with the raw messages, each call must answer a well-formed error, and the page must still
  // answer getVersion.
  for (const Case& c : cases) {
    context.StopIfInterrupted();
    Reply reply = page.Call(c.command, c.args);
    std::string shown =
        std::string(c.command) + " " + picojson::value(c.args).serialize().substr(0, 80);
    std::string problem = ErrorShapeProblem(reply);
    context.Require(problem.empty(), shown + ": " + problem);
    Reply alive = page.Sync("QORManager_getVersion");
    context.Require(alive.ok(), "after " + shown + " the page no longer answers");
    ++sent;
  }
  // The objects the bad calls named still work.
  Reply still =
      page.Sync("ServiceData_serviceDataGetServiceId", Args({{"serviceDataHandle", Num(data)}}));
  // The data object was never filled, so any answer, an error included, shows it survived; only an
  // empty raw reply fails.
  context.Require(!still.raw.empty(), "the service data object no longer answers");
  context.Note(std::to_string(sent) + " calls");
}

// Each entry gives the group, the check and two flags. The first flag is set exactly on the checks
// that register restores, the second on every entry here.
const Registration kChecks[] = {
    Registration("api", "version", false, true, ApiVersion),
    Registration("api", "tv_mode_names", false, true, ApiTvMode),
    Registration("api", "source_state", false, true, ApiSourceState),
    Registration("services", "data_types", false, true, ServicesDataTypes),
    Registration("services", "names_agree", false, true, ServicesNamesAgree),
    Registration("criteria", "where_narrows", false, true, CriteriaNarrow),
    Registration("criteria", "where_service_id", false, true, CriteriaServiceId),
    Registration("criteria", "sort_orders", false, true, CriteriaSortOrders),
    Registration("criteria", "navigation_modes", false, true, CriteriaNavigationModes),
    Registration("navigation", "next_previous_inverse", false, true, NavigationNextPreviousInverse),
    Registration("navigation", "tune", true, true, NavigationTune),
    Registration("navigation", "step_next_previous", true, true, NavigationStep),
    Registration("navigation", "second_pipeline", true, true, NavigationSecondPipeline),
    Registration("controls", "video_window", true, true, ControlsVideoWindow),
    Registration("controls", "child_unlock", true, true, ControlsChildUnlock),
    Registration("controls", "zedari_unlock", true, true, ControlsZedariUnlock),
    Registration("controls", "mute", true, true, ControlsMute),
    Registration("controls", "exclusive_session", true, true, ControlsExclusiveSession),
    Registration("lifecycle", "create_destroy", false, true, LifecycleCreateDestroy),
    Registration("lifecycle", "use_after_destroy", false, true, LifecycleUseAfterDestroy),
    Registration("lifecycle", "page_close_releases", false, true, LifecyclePageClose),
    Registration("robustness", "malformed_messages", false, true, RobustnessMalformedMessages),
    Registration("robustness", "bad_arguments", false, true, RobustnessBadArguments),
};

}  // namespace
}  // namespace conformance
