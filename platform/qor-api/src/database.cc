/*
 * Builds an immutable line-up of services from JSON text and loads the default one from disk.
 * Parse walks the top-level "services" array, checks each entry's members and tags through
 * ParseService and ParseTagValue, and indexes services by id; the first error rejects the whole
 * input. LoadDefaultDatabase picks the path from an environment variable or from a directory
 * beside the loaded library. It reuses the database it last parsed when the path and the file are
 * unchanged, with that cache guarded by a mutex. An unreadable or malformed file logs an error and
 * yields the shared empty database, so callers never receive null.
 */
#include "database.h"

#include <dlfcn.h>
#include <picojson.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json_util.h"
#include "sim_log.h"
#include "tv_state.h"

namespace qorsim {
namespace {

// A double holds every integer only up to 2^53, so plain JSON numbers are accepted up to this
// bound; larger 64-bit values must be written as decimal text.
constexpr double kMaxExactInteger = 9007199254740992.0;  // 2^53

// A 64-bit number written as decimal text, or as a JSON number small enough
// to be exact.
bool Unsigned64(const picojson::value& v, uint64_t* out) {
  if (v.is<std::string>()) return ParseDecimal(v.get<std::string>(), out);
  int64_t d;
  if (!IntegralNumber(v, 0, kMaxExactInteger, &d)) return false;
  *out = static_cast<uint64_t>(d);
  return true;
}

// A language code as three lower-case letters packs into one number.
bool LanguageCode(const std::string& text, int32_t* out) {
  // Only exactly three letters a to z pass; each shifts in as one byte, so "eng" becomes 0x65 <<
  // 16 | 0x6E << 8 | 0x67 = 0x656E67, at most 24 bits and so never negative.
  if (text.size() != 3) return false;
  int32_t code = 0;
  for (char c : text) {
    if (c < 'a' || c > 'z') return false;
    code = (code << 8) | c;
  }
  *out = code;
  return true;
}

bool ParseTagValue(const TagInfo& info, const picojson::value& v, Value* out, std::string* error) {
  int64_t d;
  switch (info.type) {
    case TagType::kBool:
      if (!v.is<bool>()) break;
      *out = v.get<bool>();
      return true;
    case TagType::kInt:
      // The multilingual name language tag also takes such a code in place of a number; a string
      // that is not one falls through to the generic message below.
      if (info.tag == tag::kMultilangServiceNameLang && v.is<std::string>()) {
        int32_t code;
        if (!LanguageCode(v.get<std::string>(), &code)) break;
        *out = code;
        return true;
      }
      if (!IntegralNumber(v, INT32_MIN, INT32_MAX, &d)) break;
      *out = static_cast<int32_t>(d);
      return true;
    case TagType::kUShort:
      if (!IntegralNumber(v, 0, 65535, &d)) break;
      *out = static_cast<uint16_t>(d);
      return true;
    case TagType::kString:
      if (!v.is<std::string>()) break;
      *out = v.get<std::string>();
      return true;
    case TagType::kWString: {
      WideText text;
      if (!v.is<std::string>() || !Utf8ToWide(v.get<std::string>(), &text)) break;
      *out = std::move(text);
      return true;
    }
    case TagType::kULLVector: {
      if (!v.is<picojson::array>()) break;
      ULLVector values;
      // One bad element rejects the whole tag with its own message instead of the generic one
      // below.
      for (const picojson::value& element : v.get<picojson::array>()) {
        uint64_t n;
        if (!Unsigned64(element, &n)) {
          *error = std::string("an element of ") + info.name + " is not an unsigned 64-bit number";
          return false;
        }
        values.push_back(n);
      }
      *out = std::move(values);
      return true;
    }
    // The id is a member of the service rather than a tag, and an inaccessible tag cannot be
    // preloaded, so neither may appear under "tags".
    case TagType::kServiceId:
      *error = std::string(info.name) + " is given by the member \"serviceId\"";
      return false;
    case TagType::kNotAccessible:
      *error = std::string(info.name) + " is not accessible";
      return false;
  }
  // Every case that breaks lands here; the entries are indexed by TagType, so their order must
  // follow the enum's first six values, the only ones whose cases can break.
  static constexpr const char* kExpected[] = {
      "true or false",
      "an integer of 32 bits",
      "an integer from 0 to 65535",
      "a string",
      "a string of the basic multilingual plane",
      "an array of unsigned 64-bit numbers",
  };
  *error = std::string(info.name) + " must be " + kExpected[static_cast<int>(info.type)];
  if (info.tag == tag::kMultilangServiceNameLang) *error += " or a three-letter language code";
  return false;
}

bool ParseService(const picojson::value& v, Service* service, std::string* error) {
  if (!v.is<picojson::object>()) {
    *error = "is not an object";
    return false;
  }
  const auto& members = v.get<picojson::object>();
  bool has_id = false;
  // Tags collect in a fresh map that is attached only after every member has passed, so a failed
  // entry leaves service->tags as it was.
  auto tags = std::make_shared<TagMap>();
  for (const auto& [name, value] : members) {
    int64_t d;
    if (name == "serviceId") {
      if (!Unsigned64(value, &service->id)) {
        *error = "\"serviceId\" must be decimal text of an unsigned 64-bit number";
        return false;
      }
      has_id = true;
    } else if (name == "antennaMode") {
      // Out-of-range or non-integral values fail the entry; an absent member leaves whatever the
      // Service already held.
      if (!IntegralNumber(value, 0, kLastAntennaMode, &d)) {
        *error = "\"antennaMode\" must be 0 (air), 1 (cable) or 2 (satellite)";
        return false;
      }
      service->antenna_mode = static_cast<int32_t>(d);
    } else if (name == "serviceMode") {
      if (!IntegralNumber(value, kAnyServiceMode, kLastServiceMode, &d)) {
        *error = "\"serviceMode\" must be an integer from " + std::to_string(kAnyServiceMode) +
                 " to " + std::to_string(kLastServiceMode);
        return false;
      }
      service->service_mode = static_cast<int32_t>(d);
    } else if (name == "noSignal") {
      if (!value.is<bool>()) {
        *error = "\"noSignal\" must be true or false";
        return false;
      }
      service->no_signal = value.get<bool>();
    } else if (name == "tags") {
      if (!value.is<picojson::object>()) {
        *error = "\"tags\" must be an object";
        return false;
      }
      for (const auto& [tag_name, tag_value] : value.get<picojson::object>()) {
        const TagInfo* info = FindTagByName(tag_name);
        if (info == nullptr) {
          *error = "unknown tag \"" + tag_name + "\"";
          return false;
        }
        Value parsed;
        if (!ParseTagValue(*info, tag_value, &parsed, error)) return false;
        tags->Set(info->tag, std::move(parsed));
      }
    } else if (name != "comment") {
      *error = "unknown member \"" + name + "\"";
      return false;
    }
  }
  if (!has_id) {
    *error = "has no \"serviceId\"";
    return false;
  }
  service->tags = std::move(tags);
  return true;
}

}  // namespace

std::shared_ptr<const Database> Database::Empty() {
  // One empty database is built on first use and the same instance is handed to every caller.
  static const auto empty = std::make_shared<const Database>();
  return empty;
}

const Service* Database::Find(uint64_t id) const {
  auto it = index_.find(id);
  // The index stores positions in services_, which nothing changes after Parse returns, so the
  // pointer stays valid while the database is held.
  return it == index_.end() ? nullptr : &services_[it->second];
}

std::shared_ptr<const Database> Database::Parse(std::string_view json, std::string* error) {
  picojson::value root;
  std::string parse_error;
  if (!ParseJson(json, &root, &parse_error)) {
    *error = "not JSON: " + parse_error;
    return nullptr;
  }
  if (!root.is<picojson::object>()) {
    *error = "the top level must be an object with a \"services\" array";
    return nullptr;
  }
  const picojson::value* list = nullptr;
  for (const auto& [name, value] : root.get<picojson::object>()) {
    if (name == "services") {
      list = &value;
    } else if (name != "comment") {
      *error = "unknown top-level member \"" + name + "\"";
      return nullptr;
    }
  }
  if (list == nullptr || !list->is<picojson::array>()) {
    *error = "the top level must be an object with a \"services\" array";
    return nullptr;
  }
  auto database = std::make_shared<Database>();
  const auto& entries = list->get<picojson::array>();
  database->services_.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    Service service;
    std::string reason;
    if (!ParseService(entries[k], &service, &reason)) {
      *error = "service " + std::to_string(k) + " " + reason;
      return nullptr;
    }
    // The position is taken before push_back, so it is exactly where this service will land;
    // emplace refuses a repeated id, so ids 7, 9, 7 fail with "service 2 repeats serviceId 7".
    if (!database->index_.emplace(service.id, database->services_.size()).second) {
      *error = "service " + std::to_string(k) + " repeats serviceId " + std::to_string(service.id);
      return nullptr;
    }
    database->services_.push_back(std::move(service));
  }
  return database;
}

std::string DefaultServicesPath() {
  // A non-empty environment variable wins; an empty one counts as unset.
  if (const char* env = std::getenv("QOR_SIM_SERVICES"); env != nullptr && *env != '\0') {
    return env;
  }
  Dl_info info{};
  // dladdr on a function of this library yields the file it was loaded from: lib/libx.so leads to
  // lib/qor-sim/services.json, and a bare libx.so to ./qor-sim/services.json.
  if (dladdr(reinterpret_cast<const void*>(&DefaultServicesPath), &info) == 0 ||
      info.dli_fname == nullptr) {
    return "qor-sim/services.json";
  }
  std::string library = info.dli_fname;
  const size_t slash = library.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : library.substr(0, slash);
  return dir + "/qor-sim/services.json";
}

namespace {

// The line-up last read, by file: every reset reloads it (a fuzz target resets
// before each input), and parsing it costs more than most inputs. A file
// that changed (time or size) is read again.
struct LoadedLineUp {
  base::Mutex mutex;
  std::string path QOR_GUARDED_BY(mutex);
  struct stat file QOR_GUARDED_BY(mutex) = {};
  std::shared_ptr<const Database> database QOR_GUARDED_BY(mutex);
};

LoadedLineUp& LastLoaded() {
  // Allocated once and never deleted, so it stays usable even while static objects are destroyed
  // at exit.
  static LoadedLineUp* const loaded = new LoadedLineUp();
  return *loaded;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  // Device and inode identify the file; size and modification time to the nanosecond catch a
  // rewrite in place, so any difference forces a fresh parse.
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::shared_ptr<const Database> ReadDatabase(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    SimLogE("qor-sim: cannot read the service database %s; the television has no services",
            path.c_str());
    // Failure never yields null: the shared empty database comes back instead, which the
    // services() check in LoadDefaultDatabase relies on.
    return Database::Empty();
  }
  std::ostringstream text;
  text << file.rdbuf();
  std::string error;
  auto database = Database::Parse(text.str(), &error);
  if (!database) {
    SimLogE("qor-sim: the service database %s is malformed (%s); the television has no services",
            path.c_str(), error.c_str());
    return Database::Empty();
  }
  return database;
}

}  // namespace

std::shared_ptr<const Database> LoadDefaultDatabase() {
  const std::string path = DefaultServicesPath();
  struct stat file = {};
  // A path that cannot be stat'ed or is not a regular file bypasses the cache and is read
  // directly, logging the failure on every load.
  if (stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) return ReadDatabase(path);
  LoadedLineUp& loaded = LastLoaded();
  {
    base::MutexLock lock(&loaded.mutex);
    // A hit needs the same path and the same file identity; the lock is dropped before reading, so
    // two threads that miss together may both parse, and the later store is kept.
    if (loaded.database != nullptr && loaded.path == path && SameFile(loaded.file, file)) {
      return loaded.database;
    }
  }
  std::shared_ptr<const Database> database = ReadDatabase(path);
  // A well-formed file listing no services also ends up with an empty list, so it too is read
  // again on each load.
  if (database->services().empty()) return database;  // an error was logged: say it again next time
  // Path, file identity and database are stored together under one lock, so a later hit never
  // pairs one file's identity with another's contents.
  base::MutexLock lock(&loaded.mutex);
  loaded.path = path;
  loaded.file = file;
  loaded.database = database;
  return database;
}

}  // namespace qorsim
