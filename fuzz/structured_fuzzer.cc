// Fuzz target 2: well-formed {"cmd","args"} messages for every command of the
// library's list, with arguments of every wrong shape: wrong kinds, nulls, missing members, huge,
// negative and fractional numbers, long and malformed UTF-8 text, deep
// nesting, stale handles (destroyed, or from a closed page) and foreign ones
// (another family's), interleaved with creates, destroys, async calls in
// flight, signals from the simulator, injected client failures, a revoked
// privilege, an unsupported device and pages closing mid-input.
//
// A command with a row in command_table.h gets arguments of their own kinds;
// one without gets made-up ones: argument names the table knows and the
// handle name its module suggests, with values of any kind, and numbers
// earlier made-up calls answered standing in for handles.
//
// Besides the runtime's rules (fuzz_runtime.h) it checks:
//  - creates answer handles that grow and are never issued twice;
//  - a command with a row whose first handle is 0 or negative answers -22, at
//    once or in its response (while the privilege and the device are fine);
//  - signal events reach only the page that registered their watch id;
//  - once an input has destroyed what it holds, or else once the page closes,
//    every client object is released, except those a refused destroy leaves
//    (families whose destroy was made to fail).
#include <ctype.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "command_table.h"
#include "fuzz_runtime.h"

namespace {

using qorfuzz::Answer;
using qorfuzz::CommandRow;
using qorfuzz::Family;

constexpr size_t kMaxOps = 48;

const char* const kEdgeNumbers[] = {"0",
                                    "-0",
                                    "1",
                                    "-1",
                                    "0.5",
                                    "-0.5",
                                    "3.9",
                                    "65535",
                                    "65536",
                                    "65537",
                                    "-32769",
                                    "2147483647",
                                    "2147483648",
                                    "-2147483648",
                                    "-2147483649",
                                    "4294967295",
                                    "4294967296",
                                    "9007199254740993",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "1e18",
                                    "-1e18",
                                    "1e300",
                                    "-1e300",
                                    "1e-300",
                                    "5e-324",
                                    "1e999",
                                    "-1e999",
                                    "123456789012345678901234567890"};

const char* const kEdgeTexts[] = {
    "",
    "0",
    "18446744073709551615",
    "18446744073709551616",
    "-1",
    "  42",
    "12abc",
    "abc",
    "1152921504606846977",
    "\\u0000",
    "a\\u0000b",
    "\\ud83d\\ude00",
    "\\ud800",
    "\xc3\xa9",
    "\xf0\x9f\x98\x80",
    "\xc3",
    "\xe2\x82",
    "\xc0\xaf",
    "\xed\xa0\x80",
    "\xf4\x90\x80\x80",
    "\xff\xfe",
    "\\\"quoted\\\"",
};

std::string Number(double value) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// JSON string text of raw bytes: quotes, backslashes and control characters
// escaped, every other byte as it is (so malformed UTF-8 gets through).
std::string Quote(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + 2);
  out += '"';
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      static const char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

// "AVControl" -> "avControl": the leading capitals, but for the one that
// starts the next word, go lower case.
std::string LowerFirstWord(const std::string& word) {
  size_t capitals = 0;
  while (capitals < word.size() && isupper(static_cast<unsigned char>(word[capitals]))) ++capitals;
  if (capitals > 1 && capitals < word.size()) --capitals;
  std::string out = word;
  for (size_t k = 0; k < capitals; ++k) out[k] = static_cast<char>(tolower(out[k]));
  return out;
}

// What the structured target knows of a listed command.
struct Target {
  const char* name;
  bool async;
  const CommandRow* row;                  // nullptr: no row, the arguments are made up
  std::vector<std::string> handle_names;  // the module's likely handle names
};

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets = [] {
    std::vector<Target> out;
    for (size_t k = 0; k < qorfuzz::kListedCount; ++k) {
      const qorfuzz::ListedCommand& listed = qorfuzz::kListed[k];
      Target target{listed.name, listed.async, nullptr, {}};
      for (const CommandRow& row : qorfuzz::kCommands) {
        if (qorfuzz::SameText(row.name, listed.name)) target.row = &row;
      }
      // "SignalSubscriber_x": "signalSubscriberHandle" and "subscriberHandle".
      std::string module = std::string(listed.name).substr(0, std::string(listed.name).find('_'));
      target.handle_names.push_back(LowerFirstWord(module) + "Handle");
      size_t last_word = module.size();
      while (last_word > 1 && !(isupper(static_cast<unsigned char>(module[last_word - 1])) &&
                                islower(static_cast<unsigned char>(module[last_word])))) {
        --last_word;
      }
      if (last_word > 1) {
        target.handle_names.push_back(LowerFirstWord(module.substr(last_word - 1)) + "Handle");
      }
      out.push_back(std::move(target));
    }
    return out;
  }();
  return targets;
}

// Every argument of the table, once by name: a name keeps its kind (and a
// handle its family) from command to command, so made-up arguments take
// them from here.
const std::vector<qorfuzz::Arg>& KnownArguments() {
  static const std::vector<qorfuzz::Arg> known = [] {
    std::set<std::string> seen;
    std::vector<qorfuzz::Arg> out;
    for (const CommandRow& row : qorfuzz::kCommands) {
      for (size_t k = 0; k < row.arg_count; ++k) {
        if (seen.insert(row.args[k].name).second) out.push_back(row.args[k]);
      }
    }
    return out;
  }();
  return known;
}

Family FamilyOfHandle(const std::string& name) {
  for (const qorfuzz::Arg& arg : KnownArguments()) {
    if (arg.kind == qorfuzz::kHandle && name == arg.name) return arg.family;
  }
  return qorfuzz::kNoFamily;
}

int32_t TruncateToInt(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t <= -2147483648.0) return INT32_MIN;
  if (t >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(t);
}

class Fuzzer {
 public:
  Fuzzer(FuzzedDataProvider& in, qorfuzz::Runtime& runtime)
      : in_(in), runtime_(runtime), sim_(runtime.controls()) {}

  void Run() {
    for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k) {
      baseline_[qorfuzz::kFamilies[k]] = sim_.LiveObjects(qorfuzz::kFamilies[k]);
    }
    session_ = &runtime_.Page();
    for (size_t op = 0; op < kMaxOps && in_.remaining_bytes() > 0; ++op) Step();
    // Back to a sound platform before the input's objects go, so that their
    // destroys are accepted.
    sim_.ClearFaults();
    sim_.SetPrivileges(qorfuzz::kPrivilege);
    sim_.ResetSystemInfo();
    Learn(session_->Settle());
    Release();
    session_->EndInput();
    // The page stays for the next input when the input's objects are gone;
    // otherwise its close must release them.
    if (Released()) return;
    Learn(runtime_.CloseSharedPage());
    session_ = nullptr;
    CheckLeaks();
  }

 private:
  void Step() {
    switch (in_.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 5:
      case 6:
      case 7:
        Call(false);
        break;
      case 8:
        Call(true);
        break;
      case 9:
        EmitSignal();
        break;
      case 10:
        InjectFault();
        break;
      case 11:
        sim_.ClearFaults();
        break;
      case 12:
        platform_ok_ = in_.ConsumeBool();
        sim_.SetPrivileges(platform_ok_ ? qorfuzz::kPrivilege : "");
        if (platform_ok_) sim_.ResetSystemInfo();
        break;
      case 13:
        platform_ok_ = false;
        if (in_.ConsumeBool()) {
          sim_.SetSystemInfoBool("com.kelmiro/featureconf/hospitality_tv_supported", 1, 1);
        } else {
          sim_.SetSystemInfoString("com.kelmiro/featureconf/product_type_for_model_binding",
                                   in_.ConsumeBool() ? "Monitor" : nullptr);
        }
        break;
      case 14:
        ReopenPage();
        break;
      default:
        Learn(session_->Drain());
        break;
    }
  }

  // --- values -------------------------------------------------------------

  std::string AnyNumber() {
    switch (in_.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        return in_.PickValueInArray(kEdgeNumbers);
      case 1:
        return Number(in_.ConsumeFloatingPoint<double>());
      default:
        return std::to_string(in_.ConsumeIntegralInRange<int>(-3, 300));
    }
  }

  std::string AnyText() {
    switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        return std::string("\"") + in_.PickValueInArray(kEdgeTexts) + "\"";
      case 1: {
        // Long: a piece repeated up to 64 KiB.
        std::string piece = in_.ConsumeBytesAsString(in_.ConsumeIntegralInRange<size_t>(1, 8));
        size_t times =
            in_.ConsumeIntegralInRange<size_t>(1, 65536 / std::max<size_t>(1, piece.size()));
        std::string text;
        for (size_t k = 0; k < times; ++k) text += piece;
        return Quote(text);
      }
      case 2:
        return Quote(std::to_string(in_.ConsumeIntegral<uint64_t>()));
      default:
        return Quote(in_.ConsumeRandomLengthString(64));
    }
  }

  std::string WrongKind() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
        return "null";
      case 1:
        return in_.ConsumeBool() ? "true" : "false";
      case 2:
        return AnyText();
      case 3:
        return AnyNumber();
      case 4:
        return "[]";
      case 5:
        return "{}";
      case 6:
        return "[" + AnyText() + "," + AnyNumber() + ",null]";
      default: {
        // Nested past the parser's depth limit, or just below it.
        size_t depth = in_.ConsumeIntegralInRange<size_t>(1, 160);
        bool arrays = in_.ConsumeBool();
        std::string open = arrays ? "[" : "{\"a\":";
        std::string close = arrays ? "]" : "}";
        std::string text;
        for (size_t k = 0; k < depth; ++k) text += open;
        text += "1";
        for (size_t k = 0; k < depth; ++k) text += close;
        return text;
      }
    }
  }

  int HandleOf(Family family, bool* from_pool) {
    *from_pool = false;
    auto pick = [&](const std::vector<int>& pool) {
      *from_pool = true;
      return pool[in_.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)];
    };
    if (family == qorfuzz::kNoFamily) {
      // A made-up handle: what made-up calls answered, or any family's.
      if (!answered_.empty() && in_.ConsumeBool()) return pick(answered_);
      family = static_cast<Family>(in_.ConsumeIntegralInRange<int>(0, qorfuzz::kFamilyKinds - 1));
    }
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0:
      case 1:
      case 2:
      case 3:
        if (!live_[family].empty()) return pick(live_[family]);
        break;
      case 4:
        if (!stale_[family].empty()) return pick(stale_[family]);
        break;
      case 5: {
        Family other =
            static_cast<Family>(in_.ConsumeIntegralInRange<int>(0, qorfuzz::kFamilyKinds - 1));
        if (!live_[other].empty()) return pick(live_[other]);
        break;
      }
      default:
        break;
    }
    return in_.ConsumeIntegralInRange<int>(-2, 40);
  }

  std::string Pipeline() {
    static const char* const kPipelines[] = {"{\"profileType\":1,\"screenId\":0}",
                                             "{\"profileType\":0,\"screenId\":0}",
                                             "{\"profileType\":2,\"screenId\":1}",
                                             "{\"profileType\":101,\"screenId\":65537}",
                                             "{\"profileType\":-1,\"screenId\":-1}",
                                             "{\"profileType\":1}",
                                             "{\"screenId\":0}",
                                             "{\"profileType\":\"1\",\"screenId\":0}"};
    if (in_.ConsumeBool()) return in_.PickValueInArray(kPipelines);
    return "{\"profileType\":" + AnyNumber() + ",\"screenId\":" + AnyNumber() + "}";
  }

  std::string TvMode() {
    static const char* const kModes[] = {"{\"antennaMode\":0,\"serviceMode\":1}",
                                         "{\"antennaMode\":-2,\"serviceMode\":-2}",
                                         "{\"antennaMode\":2,\"serviceMode\":-1}",
                                         "{\"antennaMode\":1,\"serviceMode\":0}",
                                         "{\"antennaMode\":0}",
                                         "{\"antennaMode\":\"0\",\"serviceMode\":1}"};
    if (in_.ConsumeBool()) return in_.PickValueInArray(kModes);
    return "{\"antennaMode\":" + AnyNumber() + ",\"serviceMode\":" + AnyNumber() + "}";
  }

  std::string Vector() {
    std::string text = "[";
    size_t count = in_.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t k = 0; k < count; ++k) {
      if (k) text += ",";
      text += in_.ConsumeIntegralInRange<int>(0, 9) == 0 ? AnyNumber() : AnyText();
    }
    return text + "]";
  }

  // A value of the argument's own kind; a handle is also reported.
  std::string WellFormed(const qorfuzz::Arg& arg, int* handle, bool* handle_known) {
    switch (arg.kind) {
      case qorfuzz::kHandle: {
        bool from_pool = false;
        *handle = HandleOf(arg.family, &from_pool);
        *handle_known = true;
        if (!from_pool && in_.ConsumeIntegralInRange<int>(0, 5) == 0) {
          *handle_known = false;
          return AnyNumber();
        }
        return std::to_string(*handle);
      }
      case qorfuzz::kNumber:
        return AnyNumber();
      case qorfuzz::kBool:
        return in_.ConsumeBool() ? "true" : "false";
      case qorfuzz::kU64Text:
      case qorfuzz::kText:
        return AnyText();
      case qorfuzz::kU64Vector:
        return Vector();
      case qorfuzz::kPipeline:
        return Pipeline();
      case qorfuzz::kTvMode:
        return TvMode();
    }
    return "null";
  }

  // Arguments for a command without a row: most likely its module's handle
  // first (of the family the table gives that name, if any), then arguments
  // the table knows, mostly of their own kinds.
  CommandRow MadeUpRow(const Target& target) {
    CommandRow row{target.name, target.async, qorfuzz::kNoFamily, qorfuzz::kNoFamily, 0, {}};
    const size_t capacity = sizeof(row.args) / sizeof(row.args[0]);
    size_t count = in_.ConsumeIntegralInRange<size_t>(0, capacity);
    const std::vector<qorfuzz::Arg>& known = KnownArguments();
    for (size_t k = 0; k < count; ++k) {
      qorfuzz::Arg& arg = row.args[row.arg_count++];
      if (k == 0 && in_.ConsumeIntegralInRange<int>(0, 3) != 0) {
        const std::string& name = target.handle_names[in_.ConsumeIntegralInRange<size_t>(
            0, target.handle_names.size() - 1)];
        arg = {name.c_str(), qorfuzz::kHandle, FamilyOfHandle(name)};
        continue;
      }
      arg = known.empty() ? qorfuzz::Arg{"value", qorfuzz::kNumber, qorfuzz::kNoFamily}
                          : known[in_.ConsumeIntegralInRange<size_t>(0, known.size() - 1)];
      if (in_.ConsumeIntegralInRange<int>(0, 3) == 0) {
        arg.kind = static_cast<qorfuzz::ArgKind>(
            in_.ConsumeIntegralInRange<int>(qorfuzz::kHandle, qorfuzz::kTvMode));
        if (arg.kind != qorfuzz::kHandle) arg.family = qorfuzz::kNoFamily;
      }
    }
    return row;
  }

  // --- operations -----------------------------------------------------------

  void Call(bool with_handle_message) {
    const std::vector<Target>& targets = Targets();
    const Target& target = targets[in_.ConsumeIntegralInRange<size_t>(0, targets.size() - 1)];
    const bool tabled = target.row != nullptr;
    const CommandRow row = tabled ? *target.row : MadeUpRow(target);
    // 0: every argument well formed; otherwise one of them is spoiled.
    int spoil = in_.ConsumeIntegralInRange<int>(0, 3) == 0
                    ? in_.ConsumeIntegralInRange<int>(0, static_cast<int>(row.arg_count))
                    : -1;
    bool omit = in_.ConsumeBool();

    std::string args = "{";
    bool first = true;
    auto add = [&](const std::string& name, const std::string& value) {
      if (!first) args += ",";
      first = false;
      args += Quote(name) + ":" + value;
    };

    int primary_handle = 0;
    bool primary_known = false;
    bool primary_seen = false;
    double watch_id = 0;
    bool has_watch_id = false;
    for (size_t k = 0; k < row.arg_count; ++k) {
      const qorfuzz::Arg& arg = row.args[k];
      int handle = 0;
      bool known = false;
      if (static_cast<int>(k) == spoil) {
        if (!omit) add(arg.name, WrongKind());
      } else {
        std::string value = WellFormed(arg, &handle, &known);
        add(arg.name, value);
        if (std::string(arg.name) == "watchId") {
          picojson::value parsed;
          if (qorfuzz::ParseJson(value, &parsed) && parsed.is<double>()) {
            watch_id = TruncateToInt(parsed.get<double>());
            has_watch_id = true;
          }
        }
      }
      if (tabled && arg.kind == qorfuzz::kHandle && !primary_seen) {
        primary_seen = true;
        primary_known = known;
        primary_handle = handle;
      }
    }
    if (in_.ConsumeIntegralInRange<int>(0, 7) == 0) add("extra", WrongKind());

    double callback_id = 0;
    bool callback_sent = false;
    if (row.async || in_.ConsumeIntegralInRange<int>(0, 7) == 0) {
      int how = in_.ConsumeIntegralInRange<int>(0, 9);
      if (how == 0) {
        // none
      } else if (how == 1) {
        static const char* const kNotNumbers[] = {"null", "true", "\"1\"", "[]", "{}", "[1]"};
        add("callbackId", in_.PickValueInArray(kNotNumbers));
      } else {
        callback_id = ++next_callback_;
        if (how == 2) callback_id += 0.25;
        if (how == 3) callback_id = -callback_id * 1e12;
        add("callbackId", Number(callback_id));
        callback_sent = true;
      }
    }
    args += "}";
    if (has_watch_id) session_->ExpectWatchId(watch_id);

    std::string message;
    int envelope = in_.ConsumeIntegralInRange<int>(0, 15);
    if (envelope == 0) {
      message = "{\"cmd\":" + Quote(row.name) + "}";  // no args at all
    } else if (envelope == 1) {
      message = "{\"cmd\":" + Quote(row.name) + ",\"args\":" + WrongKind() + "}";
    } else {
      message = "{\"cmd\":" + Quote(row.name) + ",\"args\":" + args + "}";
    }

    if (with_handle_message) {
      session_->Async(message);
      return;
    }
    Answer answer = session_->Sync(message);

    // A first handle that no create ever issues is refused with -22 (any
    // argument error is -22 as well), once the message is JSON at all.
    picojson::value parsed;
    bool must_refuse = primary_seen && primary_known && primary_handle <= 0 && platform_ok_ &&
                       qorfuzz::ParseJson(message, &parsed);
    if (must_refuse && answer.kind == Answer::kSuccess) {
      qorfuzz::Fail("a command on handle " + std::to_string(primary_handle) +
                    " succeeded: " + message);
    }
    if (must_refuse && answer.kind == Answer::kError && answer.code != -22) {
      qorfuzz::Fail("a command on handle " + std::to_string(primary_handle) + " answered " +
                    Number(answer.code) + " instead of -22: " + message);
    }
    if (answer.kind == Answer::kQueued) {
      if (!callback_sent) qorfuzz::Fail("queued without a callbackId of ours: " + message);
      pending_[callback_id] = Pending{target.name, tabled, must_refuse};
      return;
    }
    if (answer.kind != Answer::kSuccess) return;
    if (!tabled) {
      Remember(answer);
      return;
    }

    if (row.creates != qorfuzz::kNoFamily) {
      if (!answer.result.is<double>()) qorfuzz::Fail("a create answered no number: " + message);
      int handle = static_cast<int>(answer.result.get<double>());
      if (handle <= last_created_[row.creates]) {
        qorfuzz::Fail("handle " + std::to_string(handle) + " issued after " +
                      std::to_string(last_created_[row.creates]));
      }
      last_created_[row.creates] = handle;
      live_[row.creates].push_back(handle);
    }
    if (row.destroys != qorfuzz::kNoFamily && primary_known) {
      std::vector<int>& live = live_[row.destroys];
      auto it = std::find(live.begin(), live.end(), primary_handle);
      if (it != live.end()) live.erase(it);
      stale_[row.destroys].push_back(primary_handle);
    }
  }

  void EmitSignal() {
    static const int32_t kSignals[] = {59, 60, 61, 130, 131, 0, 1, 7};
    static const uint32_t kProfiles[] = {1, 0, 2, 101};
    int32_t signal =
        in_.ConsumeBool() ? in_.PickValueInArray(kSignals) : in_.ConsumeIntegral<int32_t>();
    uint32_t profile =
        in_.ConsumeBool() ? in_.PickValueInArray(kProfiles) : in_.ConsumeIntegral<uint32_t>();
    uint16_t screen = in_.ConsumeBool() ? 0 : in_.ConsumeIntegral<uint16_t>();
    uint8_t payload[8] = {0};
    bool with_payload = in_.ConsumeIntegralInRange<int>(0, 5) != 0;
    if (with_payload) {
      std::vector<uint8_t> bytes = in_.ConsumeBytes<uint8_t>(8);
      std::copy(bytes.begin(), bytes.end(), payload);
    }
    sim_.EmitSignal(signal, profile, screen, with_payload ? payload : nullptr);
  }

  void InjectFault() {
    static const int32_t kCodes[] = {-1, -12, -22, -61, -120, -51314688, -51314687, 5};
    const qorfuzz::FaultRow& fault =
        qorfuzz::kFaults[in_.ConsumeIntegralInRange<size_t>(0, qorfuzz::kFaultCount - 1)];
    int32_t code =
        in_.ConsumeBool() ? in_.PickValueInArray(kCodes) : in_.ConsumeIntegral<int32_t>();
    if (code == 0) code = -1;
    int32_t skip = in_.ConsumeIntegralInRange<int32_t>(0, 3);
    int32_t times = in_.ConsumeIntegralInRange<int32_t>(-1, 2);
    if (times == 0) times = 1;
    if (fault.family != nullptr) spared_.insert(fault.family);
    sim_.InjectFault(fault.function, code, skip, times);
  }

  void ReopenPage() {
    Learn(runtime_.CloseSharedPage());
    session_ = &runtime_.Page();
    // The teardown emptied every registry: every handle is stale now.
    for (int f = 0; f < qorfuzz::kFamilyKinds; ++f) {
      stale_[f].insert(stale_[f].end(), live_[f].begin(), live_[f].end());
      live_[f].clear();
    }
    pending_.clear();
  }

  // Destroys what the input made and still holds, through the page, as a
  // page would before it leaves.
  void Release() {
    for (const CommandRow& row : qorfuzz::kCommands) {
      if (row.destroys == qorfuzz::kNoFamily || row.arg_count != 1) continue;
      for (int handle : live_[row.destroys]) {
        session_->Sync("{\"cmd\":" + Quote(row.name) + ",\"args\":{" + Quote(row.args[0].name) +
                       ":" + std::to_string(handle) + "}}");
      }
      live_[row.destroys].clear();
    }
  }

  // Whether the page can stay for the next input. Families whose destroy was
  // made to fail count too: the library may still hold such an object, and
  // the next input's close would then release what that input never made.
  bool Released() {
    for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k) {
      const char* family = qorfuzz::kFamilies[k];
      if (sim_.LiveObjects(family) != baseline_[family]) return false;
    }
    return true;
  }

  // Reads the responses: a refusal that had to be -22, and the service data
  // handles a service list hands out.
  void Learn(const std::vector<picojson::object>& responses) {
    for (const picojson::object& response : responses) {
      double id = response.at("callbackId").get<double>();
      auto it = pending_.find(id);
      if (it == pending_.end()) continue;  // sent with handle_message
      Pending pending = it->second;
      pending_.erase(it);
      std::string text = picojson::value(response).serialize();
      Answer answer = qorfuzz::CheckReply(picojson::value([&] {
                                            picojson::object copy = response;
                                            copy.erase("callbackId");
                                            return copy;
                                          }())
                                              .serialize(),
                                          pending.name);
      if (answer.kind == Answer::kSuccess && !pending.tabled) Remember(answer);
      if (pending.must_refuse && (answer.kind != Answer::kError || answer.code != -22)) {
        qorfuzz::Fail(std::string("a call on a handle never issued was not refused with -22: ") +
                      text);
      }
      if (answer.kind == Answer::kSuccess &&
          std::string(pending.name) == "ServiceNavigation_getServiceList") {
        if (!answer.result.is<picojson::array>())
          qorfuzz::Fail("a service list that is no array: " + text);
        for (const picojson::value& handle : answer.result.get<picojson::array>()) {
          if (!handle.is<double>()) qorfuzz::Fail("a service list with a non-number: " + text);
          live_[qorfuzz::kServiceData].push_back(static_cast<int>(handle.get<double>()));
        }
      }
    }
  }

  void CheckLeaks() {
    for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k) {
      const char* family = qorfuzz::kFamilies[k];
      if (spared_.count(family)) continue;
      int64_t live = sim_.LiveObjects(family);
      if (live != baseline_[family]) {
        qorfuzz::Fail(std::string("after the page closed, ") + family + " live objects went from " +
                      std::to_string(baseline_[family]) + " to " + std::to_string(live));
      }
    }
  }

  // A number a made-up call answered may be a handle of a family the table
  // does not know; later made-up calls pass it back.
  void Remember(const Answer& answer) {
    constexpr size_t kMaxAnswered = 64;
    if (!answer.result.is<double>() || answered_.size() >= kMaxAnswered) return;
    answered_.push_back(TruncateToInt(answer.result.get<double>()));
  }

  struct Pending {
    const char* name;
    bool tabled;  // whether the command has a row
    bool must_refuse;
  };

  FuzzedDataProvider& in_;
  qorfuzz::Runtime& runtime_;
  const qorfuzz::Controls& sim_;
  qorfuzz::Session* session_ = nullptr;  // the shared page (Runtime::Page)
  std::map<std::string, int64_t> baseline_;
  std::set<std::string> spared_;
  std::vector<int> live_[qorfuzz::kFamilyKinds];
  std::vector<int> stale_[qorfuzz::kFamilyKinds];
  std::vector<int> answered_;  // numbers made-up calls answered
  std::map<double, Pending> pending_;
  bool platform_ok_ = true;
  double next_callback_ = 0;
  // Process-wide: handles are never reset, so every create must top them.
  static int last_created_[qorfuzz::kFamilyKinds];
};

int Fuzzer::last_created_[qorfuzz::kFamilyKinds] = {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qorfuzz::Runtime& runtime = qorfuzz::Runtime::ForInput();
  FuzzedDataProvider in(data, size);
  Fuzzer(in, runtime).Run();
  return 0;
}
