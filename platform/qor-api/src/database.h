// The service database of the simulated television: every service with its
// tag values, loaded from the JSON format described in README.md.
#ifndef QOR_SIM_DATABASE_H_
#define QOR_SIM_DATABASE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "values.h"

namespace qorsim {

struct Service {
  uint64_t id = 0;
  int32_t antenna_mode = 0;  // the antenna whose lists carry the service
  int32_t service_mode = 1;  // the broadcast standard or operator
  bool no_signal = false;    // tuning to it fails to lock
  // Shared with every service data object that carries all of its tags, so
  // handing out a list copies no values. Never changed once published.
  std::shared_ptr<const TagMap> tags;
};

// Immutable once built; shared by every query running on it.
class Database {
 public:
  // Nullptr and a one-line reason when the text is not a valid database.
  static std::shared_ptr<const Database> Parse(std::string_view json, std::string* error);
  static std::shared_ptr<const Database> Empty();

  // In the order of the file: the order of queries that sort nothing.
  const std::vector<Service>& services() const { return services_; }
  const Service* Find(uint64_t id) const;

 private:
  std::vector<Service> services_;
  std::unordered_map<uint64_t, size_t> index_;
};

// $QOR_SIM_SERVICES, else qor-sim/services.json beside this library.
std::string DefaultServicesPath();
// The default database; a missing or malformed file gives one error line in
// the log and an empty database.
std::shared_ptr<const Database> LoadDefaultDatabase();

// The database in use; replaced whole, so a query keeps the one it started on.
class DatabaseHolder {
 public:
  std::shared_ptr<const Database> Get() const {
    base::MutexLock lock(&mutex_);
    return database_;
  }
  void Set(std::shared_ptr<const Database> database) {
    base::MutexLock lock(&mutex_);
    database_ = std::move(database);
  }

 private:
  mutable base::Mutex mutex_;
  std::shared_ptr<const Database> database_ QOR_GUARDED_BY(mutex_) = Database::Empty();
};

}  // namespace qorsim

#endif  // QOR_SIM_DATABASE_H_
