// What the checks through the product share: the service-data tag types the
// library's own script declares, the line-up as the product lists it, and
// the device facts of the report.
#ifndef QOR_CONFORMANCE_RUNNER_PRODUCT_H_
#define QOR_CONFORMANCE_RUNNER_PRODUCT_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "kit.h"
#include "session.h"

namespace conformance {

enum class TagType { kBool, kLong, kUShort, kString, kWString, kVector, kServiceId };

struct TagInfo {
  std::string name;
  TagType type;
};

// Tag number -> its first name and value type, read from the script the
// library registers (the same table the page's script uses), so the runner
// checks the product against its own declarations on whatever build is
// installed. Tags the script marks as not accessible are left out. Empty
// when the script holds no table the reader understands.
std::map<uint32_t, TagInfo> ReadTagTypes(const std::string& javascript_api);

// The getter command of a type.
const char* GetterOf(TagType type);
const char* TypeName(TagType type);

// Tags by number, as the script sends them.
constexpr double kTagChannelType = 1;
constexpr double kTagChannelNumber = 2;
constexpr double kTagDigital = 9;
constexpr double kTagServiceId = 12;
constexpr double kTagServiceName = 16;
constexpr double kTagServiceType = 17;
constexpr double kTagShortServiceName = 88;
constexpr double kTagMultilangServiceName = 87;

constexpr double kAuto = -2;  // antenna and service mode: the TV's own

// Signals of a tune.
constexpr int kSignalTuneStart = 59;
constexpr int kSignalTuneSuccess = 60;
constexpr int kSignalTunerLockFail = 61;

// Handles of the objects one check works with on its page, destroyed by the
// check itself (each destroy is checked) or by the page's close.
class Objects {
 public:
  explicit Objects(Page& page) : page_(page) {}
  int Navigation(const PipelineId& pipeline);
  int Criteria();
  int ServiceData();
  Page& page() { return page_; }

 private:
  Page& page_;
};

// The service ids of a list, in its order. The list's service data objects
// are destroyed one by one (each destroy must succeed). Throws CheckFailed
// when the list cannot be had.
std::vector<std::string> ListServiceIds(Page& page, int navigation, int criteria, double list_type,
                                        Context* context);
// The handles of a list (the caller destroys them or closes the page).
std::vector<int> ListServiceHandles(Page& page, int navigation, int criteria, double list_type);

std::string ServiceIdOf(Page& page, int service_data);

// The pipeline's current service id, or "" when it has none.
std::string CurrentServiceId(Page& page, int navigation);

// Tunes `navigation` to `service_id` (a real tune, not cache-only). Answers
// the reply.
Reply Tune(Page& page, int navigation, const std::string& service_id);

// Registers a restore of the pipeline's current service, read now.
void RestoreCurrentServiceAfter(Context& context, const PipelineId& pipeline);

// Device facts, gathered at start; sets session.product_usable.
Facts GatherFacts(Session& session, const std::string& library);
std::string DescribeFacts(const Facts& facts);

}  // namespace conformance

#endif  // QOR_CONFORMANCE_RUNNER_PRODUCT_H_
