/*
 * Reads the service-data tag table out of the JavaScript API text the library registers, by plain
 * text scanning of two declarations, and pairs each value type with the getter command a page uses
 * for it. Builds the objects most checks share on a Page, lists a pipeline's services, reads its
 * current service and tunes. It also registers a restore that tunes a pipeline back on a fresh
 * page, because the check's own page is gone by then. GatherFacts runs once at start; it collects
 * device facts for the report and sets session.product_usable from whether getVersion answers.
 */
#include "product.h"

#include <stdlib.h>
#include <string.h>

#include <system_info.h>

namespace conformance {

namespace {

// The body of `var <name> = Object.freeze({ ... });` in the script, or "".
std::string FrozenObject(const std::string& script, const std::string& name) {
  // The header must match character for character, and the body ends at the first "});" after it:
  // "var E = Object.freeze({\n  A: 1,\n});" gives "\n  A: 1,\n".
  std::string head = "var " + name + " = Object.freeze({";
  size_t start = script.find(head);
  if (start == std::string::npos) return "";
  start += head.size();
  size_t end = script.find("});", start);
  return end == std::string::npos ? "" : script.substr(start, end - start);
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// "NAME: number" members of an object body, comments skipped.
std::map<std::string, long> NumberMembers(const std::string& body) {
  // Works line by line. A member counts only when a colon follows its name at once, so "A : 1" is
  // passed over. A later member with the same name replaces the earlier one.
  std::map<std::string, long> members;
  size_t at = 0;
  while (at < body.size()) {
    size_t line_end = body.find('\n', at);
    if (line_end == std::string::npos) line_end = body.size();
    std::string line = body.substr(at, line_end - at);
    at = line_end + 1;
    size_t first = line.find_first_not_of(" \t");
    // Blank lines and whole-line comments are skipped. A comment after the number does no harm,
    // because strtol stops at the first character it cannot use.
    if (first == std::string::npos || line.compare(first, 2, "//") == 0) continue;
    size_t name_end = first;
    while (name_end < line.size() && IsNameChar(line[name_end])) ++name_end;
    if (name_end == first || name_end >= line.size() || line[name_end] != ':') continue;
    const char* number = line.c_str() + name_end + 1;
    char* end = nullptr;
    // Base 0 honours C prefixes: "0x10" reads 16 and "010" reads 8. "  SDTAG_X: 12, // c" yields
    // SDTAG_X = 12.
    long value = strtol(number, &end, 0);
    if (end == number) continue;
    members[line.substr(first, name_end - first)] = value;
  }
  return members;
}

}  // namespace

// Pairs the names in ServiceDataTagTypeMap with their numbers from EServiceDataTag. The scan runs
// from "var ServiceDataTagTypeMap" to the first "]);" after it, matching each
// "[EServiceDataTag.NAME" with the next "ServiceDataTagType.TYPE". A script without the map gives
// an empty result.
std::map<uint32_t, TagInfo> ReadTagTypes(const std::string& script) {
  std::map<uint32_t, TagInfo> tags;
  std::map<std::string, long> numbers = NumberMembers(FrozenObject(script, "EServiceDataTag"));
  static const std::map<std::string, TagType> kTypes = {
      {"BOOLEAN_SD_TYPE", TagType::kBool},          {"LONG_SD_TYPE", TagType::kLong},
      {"UNSIGNED_SHORT_SD_TYPE", TagType::kUShort}, {"STRING_SD_TYPE", TagType::kString},
      {"WSTRING_SD_TYPE", TagType::kWString},       {"VECTOR_SD_TYPE", TagType::kVector},
      {"SERVICE_ID_SD_TYPE", TagType::kServiceId}};
  const std::string tag_prefix = "[EServiceDataTag.";
  const std::string type_prefix = "ServiceDataTagType.";
  size_t at = script.find("var ServiceDataTagTypeMap");
  if (at == std::string::npos) return tags;
  size_t end = script.find("]);", at);
  std::map<long, std::string> inaccessible;
  while ((at = script.find(tag_prefix, at)) != std::string::npos && at < end) {
    at += tag_prefix.size();
    size_t name_end = at;
    while (name_end < script.size() && IsNameChar(script[name_end])) ++name_end;
    std::string name = script.substr(at, name_end - at);
    size_t type_at = script.find(type_prefix, name_end);
    if (type_at == std::string::npos) break;
    type_at += type_prefix.size();
    size_t type_end = type_at;
    while (type_end < script.size() && IsNameChar(script[type_end])) ++type_end;
    std::string type = script.substr(type_at, type_end - type_at);
    at = type_end;
    auto number = numbers.find(name);
    // A name missing from EServiceDataTag has no number and is passed over.
    if (number == numbers.end()) continue;
    uint32_t tag = static_cast<uint32_t>(number->second);
    // Where two pairs name one number the later wins, as in the script's map.
    auto known = kTypes.find(type);
    // A type outside kTypes removes the number, even when an earlier pair had typed it.
    if (known == kTypes.end()) {
      tags.erase(tag);
      continue;
    }
    // On a repeated number the first name stays and the type comes from the later pair: NAME_A of
    // LONG then NAME_B of BOOLEAN on one number gives {NAME_A, boolean}.
    auto existing = tags.find(tag);
    if (existing != tags.end()) {
      existing->second.type = known->second;
    } else {
      tags[tag] = TagInfo{name, known->second};
    }
  }
  return tags;
}

namespace {

// One row per TagType: the getter command a page sends for values of that type, and the type's
// name as messages show it.
struct TypeCommands {
  TagType type;
  const char* getter;
  const char* name;
};

const TypeCommands kTypeCommands[] = {
    {TagType::kBool, "ServiceData_serviceDataGetBool", "boolean"},
    {TagType::kLong, "ServiceData_serviceDataGetInt", "long"},
    {TagType::kUShort, "ServiceData_serviceDataGetUShort", "unsigned short"},
    {TagType::kString, "ServiceData_serviceDataGetString", "string"},
    {TagType::kWString, "ServiceData_serviceDataGetWString", "wide string"},
    {TagType::kVector, "ServiceData_serviceDataGetULLongVector", "vector"},
    {TagType::kServiceId, "ServiceData_serviceDataGetServiceId", "service id"},
};

const TypeCommands& CommandsOf(TagType type) {
  for (const TypeCommands& commands : kTypeCommands) {
    if (commands.type == type) return commands;
  }
  return kTypeCommands[0];  // every type has a row
}

}  // namespace

const char* GetterOf(TagType type) { return CommandsOf(type).getter; }

const char* TypeName(TagType type) { return CommandsOf(type).name; }

int Objects::Navigation(const PipelineId& pipeline) {
  return page_.Create("ServiceNavigation_serviceNavigationCreate",
                      Args({{"pipeline", PipelineValue(pipeline)}}));
}

int Objects::Criteria() { return page_.Create("CriteriaHelper_createCriteriaHelper"); }

int Objects::ServiceData() { return page_.Create("ServiceData_serviceDataCreate"); }

// Asks for the list of type list_type in the TV's own antenna and service mode, without the
// default current service. Each element must be a positive number and becomes an int handle; any
// other element fails the whole list. The handles name service data objects, which ListServiceIds
// destroys with serviceDataDestroy.
std::vector<int> ListServiceHandles(Page& page, int navigation, int criteria, double list_type) {
  Reply reply = page.Async("ServiceNavigation_getServiceList",
                           Args({{"serviceNavigationHandle", Num(navigation)},
                                 {"criteriaHelperHandle", Num(criteria)},
                                 {"tvMode", TvModeValue(kAuto, kAuto)},
                                 {"serviceListType", Num(list_type)},
                                 {"includeDefaultCurrent", Bool(false)}}));
  if (!reply.ok()) throw CheckFailed("getServiceList failed: " + reply.Describe());
  if (!reply.result.is<picojson::array>()) {
    throw CheckFailed("getServiceList answered no array: " + reply.raw.substr(0, 200));
  }
  std::vector<int> handles;
  for (const picojson::value& handle : reply.result.get<picojson::array>()) {
    if (!handle.is<double>() || handle.get<double>() < 1) {
      throw CheckFailed("getServiceList answered a handle that is no positive number");
    }
    handles.push_back(static_cast<int>(handle.get<double>()));
  }
  return handles;
}

// The id must be non-empty and all ASCII digits, so "0012" passes while "-3" and "" fail.
std::string ServiceIdOf(Page& page, int service_data) {
  Reply id = page.Sync("ServiceData_serviceDataGetServiceId",
                       Args({{"serviceDataHandle", Num(service_data)}}));
  if (!id.ok()) throw CheckFailed("getServiceId failed: " + id.Describe());
  if (!id.result.is<std::string>() || id.result.get<std::string>().empty() ||
      id.result.get<std::string>().find_first_not_of("0123456789") != std::string::npos) {
    throw CheckFailed("a service id is not decimal text: " + id.raw);
  }
  return id.result.get<std::string>();
}

// Each handle's id is read before its data object is destroyed, which keeps the list's order. If a
// read or destroy throws, the handles not yet reached stay with the page. With a null context no
// interrupt is checked.
std::vector<std::string> ListServiceIds(Page& page, int navigation, int criteria, double list_type,
                                        Context* context) {
  std::vector<std::string> ids;
  for (int handle : ListServiceHandles(page, navigation, criteria, list_type)) {
    if (context != nullptr) context->StopIfInterrupted();
    ids.push_back(ServiceIdOf(page, handle));
    Reply destroyed =
        page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(handle)}}));
    if (!destroyed.ok()) {
      throw CheckFailed("destroying a listed service's data failed: " + destroyed.Describe());
    }
  }
  return ids;
}

// Uses its own criteria and service data and destroys both before returning, without checking
// those answers. A failed getCurrentServiceInfo counts as no current service and answers "".
std::string CurrentServiceId(Page& page, int navigation) {
  Objects objects(page);
  int criteria = objects.Criteria();
  int data = objects.ServiceData();
  Reply reply = page.Async("ServiceNavigation_getCurrentServiceInfo",
                           Args({{"serviceNavigationHandle", Num(navigation)},
                                 {"criteriaHelperHandle", Num(criteria)},
                                 {"serviceDataHandle", Num(data)},
                                 {"tvMode", TvModeValue(kAuto, kAuto)}}));
  std::string id = reply.ok() ? ServiceIdOf(page, data) : "";
  page.Sync("ServiceData_serviceDataDestroy", Args({{"serviceDataHandle", Num(data)}}));
  page.Sync("CriteriaHelper_criteriaHelperDestroy",
            Args({{"criteriaHelperHandle", Num(criteria)}}));
  return id;
}

Reply Tune(Page& page, int navigation, const std::string& service_id) {
  return page.Async("ServiceNavigation_setService",
                    Args({{"serviceNavigationHandle", Num(navigation)},
                          {"serviceId", Str(service_id)},
                          {"changeDirection", Num(1)},  // direct
                          {"cacheOnly", Bool(false)},
                          {"appId", Str("")}}));
}

// The original is read on a page that closes before the check goes on. The restore captures the
// session pointer, the pipeline and the id by value and opens its own page, since it runs after
// the check's pages are gone.
void RestoreCurrentServiceAfter(Context& context, const PipelineId& pipeline) {
  std::string original;
  {
    Page page(context.session());
    int navigation = Objects(page).Navigation(pipeline);
    original = CurrentServiceId(page, navigation);
  }
  std::string where =
      std::to_string(pipeline.profile_type) + "/" + std::to_string(pipeline.screen_id);
  if (original.empty()) {
    // Nothing to go back to: a set with no current service has nothing
    // playing, and no command makes a pipeline have none again.
    context.OnRestore("current service of " + where, [] { return std::string(); });
    return;
  }
  Session* session = &context.session();
  // Answers "" on success and a problem text otherwise. No tune is sent when the pipeline already
  // shows the original. After a tune the service is read again, so a tune that answers ok but
  // lands elsewhere reads e.g. "current service is 7 after the tune back".
  context.OnRestore("current service of " + where + " (" + original + ")", [=] {
    Page page(*session);
    int navigation = Objects(page).Navigation(pipeline);
    if (CurrentServiceId(page, navigation) == original) return std::string();
    Reply reply = Tune(page, navigation, original);
    if (!reply.ok()) return "tune back failed: " + reply.Describe();
    std::string now = CurrentServiceId(page, navigation);
    return now == original ? std::string() : "current service is " + now + " after the tune back";
  });
}

// Facts keep their insertion order, which is the order DescribeFacts and the report show.
Facts GatherFacts(Session& session, const std::string& library) {
  Facts facts;
  facts.emplace_back("kit.version", QOR_CONFORMANCE_VERSION);
  facts.emplace_back("library.path", library);
  char* product_type = nullptr;
  // A zero answer means success and an allocated string. free runs on every path and does nothing
  // when the pointer stayed null.
  if (system_info_get_custom_string("com.kelmiro/featureconf/product_type_for_model_binding",
                                    &product_type) == 0 &&
      product_type != nullptr) {
    facts.emplace_back("product.type", product_type);
  } else {
    facts.emplace_back("product.type", "unreadable");
  }
  free(product_type);
  bool hospitality = false;
  facts.emplace_back("hospitality",
                     system_info_get_custom_bool("com.kelmiro/featureconf/hospitality_tv_supported",
                                                 &hospitality) == 0
                         ? (hospitality ? "true" : "false")
                         : "unreadable");
  facts.emplace_back("pipeline", std::to_string(session.options().pipeline.profile_type) + "/" +
                                     std::to_string(session.options().pipeline.screen_id));
  facts.emplace_back("read.only", session.options().read_only ? "true" : "false");

  Page page(session);
  Reply version = page.Sync("QORManager_getVersion");
  // A failing getVersion marks the product unusable. An error with code -1 is reported as the
  // platform withholding the API's privilege, and any other failure as a library that answers
  // nothing. The facts then end with library.version "unavailable" and carry no tv.mode or
  // service.count.
  if (!version.ok()) {
    session.product_usable = false;
    if (version.error() && version.code == -1) {
      session.product_unusable_reason =
          "the platform refuses this program the API's privilege (" + version.Describe() +
          "). On this set the checks through the product need an installed app: run the web "
          "conformance app (web/ in this kit) there. The contract group still runs.";
    } else {
      session.product_unusable_reason = "the library answers no command (" + version.Describe() +
                                        "); only the contract group can run.";
    }
    facts.emplace_back("library.version", "unavailable");
    return facts;
  }
  session.product_usable = true;
  facts.emplace_back("library.version",
                     version.result.is<std::string>() ? version.result.get<std::string>() : "?");
  // Past this point an error costs only facts: service.count records "unreadable" with the error,
  // and tv.mode stays only if it was added before the throw. The handles listed for the count are
  // left to the page's close at return.
  try {
    Objects objects(page);
    int navigation = objects.Navigation(session.options().pipeline);
    Reply mode = page.Async("ServiceNavigation_getTvMode",
                            Args({{"serviceNavigationHandle", Num(navigation)}}));
    std::string tv_mode = "unreadable";
    // tv.mode becomes "antenna/service", each part through to_str, or stays "unreadable" when
    // either member is missing.
    if (mode.ok() && mode.result.is<picojson::object>()) {
      const picojson::object& names = mode.result.get<picojson::object>();
      auto antenna = names.find("antennaMode");
      auto service = names.find("serviceMode");
      if (antenna != names.end() && service != names.end()) {
        tv_mode = antenna->second.to_str() + "/" + service->second.to_str();
      }
    }
    facts.emplace_back("tv.mode", tv_mode);
    int criteria = objects.Criteria();
    facts.emplace_back("service.count",
                       std::to_string(ListServiceHandles(page, navigation, criteria, 2).size()));
  } catch (const std::exception& e) {
    facts.emplace_back("service.count", std::string("unreadable: ") + e.what());
  }
  return facts;
}

// Joins every fact except the path and the kit version as "name value", separated by ", ":
// "product.type X, hospitality false".
std::string DescribeFacts(const Facts& facts) {
  std::string text;
  for (const auto& fact : facts) {
    if (fact.first == "library.path" || fact.first == "kit.version") continue;
    text += (text.empty() ? "" : ", ") + fact.first + " " + fact.second;
  }
  return text;
}

}  // namespace conformance
