// Sync dispatch through the runtime ABI: message text in, reply text out.
//
// Each case sends the messages the script sends for one operation and reads
// the reply the runtime receives. Its baseline, the floor, is the JSON work
// the protocol itself needs for the same messages: picojson parses each
// message text and serialises the very reply the library gave (parsed once
// beforehand). The library can hardly do less than that, so the ratio
// library / floor is what the dispatch, the checks, the task and the client
// call add on top.
//
// Everything of a sync call runs on the calling thread, so the figures are
// that thread's CPU time: on a machine shared with other work it is what the
// call costs, without the time the thread waited for a core.
//
// Cases whose loop needs bookkeeping of the harness (the create/destroy pair
// reads the new handle out of the reply and writes the destroy message) do
// the same bookkeeping in their floor.
#include <picojson.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "support/bench_support.h"

namespace {

using qorbench::Runtime;

struct Page {
  XW_Instance instance = 0;
  int service_data = 0;
  int criteria = 0;
};

Page& SetUp() {
  static Page* page = [] {
    auto* p = new Page();
    qorbench::PrepareStandIns();
    p->instance = Runtime::Get().Open();
    p->service_data = static_cast<int>(qorbench::NumberAfter(
        qorbench::SendOk(p->instance, R"({"cmd":"ServiceData_serviceDataCreate","args":{}})"),
        "result"));
    // The getter reads the value the setter writes.
    qorbench::SendOk(p->instance,
                     R"({"cmd":"ServiceData_serviceDataSetUShort","args":{"serviceDataHandle":)" +
                         std::to_string(p->service_data) +
                         R"(,"tag":42,"tagKey":"SDTAG_LCN","value":7}})");
    p->criteria = static_cast<int>(qorbench::NumberAfter(
        qorbench::SendOk(p->instance, R"({"cmd":"CriteriaHelper_createCriteriaHelper","args":{}})"),
        "result"));
    return p;
  }();
  return *page;
}

// One case: the messages of one operation, sent in order.
struct Case {
  std::string key;    // benchmark name
  std::string label;  // summary row
  std::vector<std::string> messages;
};

std::vector<Case> Cases() {
  const Page& page = SetUp();
  const std::string data = std::to_string(page.service_data);
  const std::string criteria = std::to_string(page.criteria);
  return {
      {"getVersion", "QORManager_getVersion", {R"({"cmd":"QORManager_getVersion","args":{}})"}},
      {"getter",
       "ServiceData getter (getValueOfTag LCN)",
       {R"({"cmd":"ServiceData_serviceDataGetUShort","args":{"serviceDataHandle":)" + data +
        R"(,"tag":42,"tagKey":"SDTAG_LCN"}})"}},
      {"setter",
       "ServiceData setter (setValueOfTag LCN)",
       {R"({"cmd":"ServiceData_serviceDataSetUShort","args":{"serviceDataHandle":)" + data +
        R"(,"tag":42,"tagKey":"SDTAG_LCN","value":7}})"}},
      {"criteria",
       "criteria step (addWhere + resetWhere)",
       {R"({"cmd":"CriteriaHelper_addWhereUShort","args":{"criteriaHelperHandle":)" + criteria +
            R"(,"tag":42,"tagKey":"SDTAG_LCN","tagValue":7}})",
        R"({"cmd":"CriteriaHelper_resetWhere","args":{"criteriaHelperHandle":)" + criteria +
            R"(,"tag":42,"tagKey":"SDTAG_LCN"}})"}},
  };
}

picojson::value Parse(const std::string& text) {
  picojson::value value;
  std::string error;
  picojson::parse(value, text.data(), text.data() + text.size(), &error);
  if (!error.empty()) {
    fprintf(stderr, "bench: not JSON: %s\n", text.c_str());
    abort();
  }
  return value;
}

void Product(benchmark::State& state, const Case& c) {
  const Page& page = SetUp();
  Runtime& runtime = Runtime::Get();
  std::vector<const char*> messages;
  for (const std::string& m : c.messages) messages.push_back(m.c_str());
  for (auto _ : state) {
    for (const char* message : messages) {
      const std::string& reply = runtime.SendSync(page.instance, message);
      benchmark::DoNotOptimize(reply.data());
    }
  }
}

void Floor(benchmark::State& state, const Case& c) {
  const Page& page = SetUp();
  // The replies the library gives, as values to serialise.
  std::vector<picojson::value> replies;
  for (const std::string& m : c.messages) {
    replies.push_back(Parse(qorbench::SendOk(page.instance, m)));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < c.messages.size(); ++i) {
      const std::string& message = c.messages[i];
      picojson::value parsed;
      std::string error;
      picojson::parse(parsed, message.data(), message.data() + message.size(), &error);
      benchmark::DoNotOptimize(parsed);
      std::string text = replies[i].serialize();
      benchmark::DoNotOptimize(text.data());
    }
  }
}

// ServiceData create, then destroy of the handle it answered.
constexpr const char kCreate[] = R"({"cmd":"ServiceData_serviceDataCreate","args":{}})";

void CreateDestroyProduct(benchmark::State& state) {
  const Page& page = SetUp();
  Runtime& runtime = Runtime::Get();
  char destroy[128];
  for (auto _ : state) {
    const std::string& created = runtime.SendSync(page.instance, kCreate);
    int handle = static_cast<int>(qorbench::NumberAfter(created, "result"));
    snprintf(destroy, sizeof(destroy),
             R"({"cmd":"ServiceData_serviceDataDestroy","args":{"serviceDataHandle":%d}})", handle);
    const std::string& destroyed = runtime.SendSync(page.instance, destroy);
    benchmark::DoNotOptimize(destroyed.data());
  }
}

void CreateDestroyFloor(benchmark::State& state) {
  const Page& page = SetUp();
  std::string created_text = qorbench::SendOk(page.instance, kCreate);
  int handle = static_cast<int>(qorbench::NumberAfter(created_text, "result"));
  char destroy[128];
  snprintf(destroy, sizeof(destroy),
           R"({"cmd":"ServiceData_serviceDataDestroy","args":{"serviceDataHandle":%d}})", handle);
  picojson::value created_reply = Parse(created_text);
  picojson::value destroyed_reply = Parse(qorbench::SendOk(page.instance, destroy));
  const std::string create_message = kCreate;
  for (auto _ : state) {
    picojson::value parsed;
    std::string error;
    picojson::parse(parsed, create_message.data(), create_message.data() + create_message.size(),
                    &error);
    benchmark::DoNotOptimize(parsed);
    std::string created = created_reply.serialize();
    int h = static_cast<int>(qorbench::NumberAfter(created, "result"));
    snprintf(destroy, sizeof(destroy),
             R"({"cmd":"ServiceData_serviceDataDestroy","args":{"serviceDataHandle":%d}})", h);
    picojson::value parsed_destroy;
    const char* begin = destroy;
    picojson::parse(parsed_destroy, begin, begin + strlen(destroy), &error);
    benchmark::DoNotOptimize(parsed_destroy);
    std::string destroyed = destroyed_reply.serialize();
    benchmark::DoNotOptimize(destroyed.data());
  }
}

constexpr double kTarget = 1.3;

std::vector<qorbench::Row> Summarise(const qorbench::Results& results) {
  std::vector<std::pair<std::string, std::string>> names;
  for (const Case& c : Cases()) names.emplace_back(c.key, c.label);
  names.emplace_back("createDestroy", "create/destroy pair (ServiceData)");
  std::vector<qorbench::Row> rows;
  for (const auto& name : names) {
    std::string product = "Sync/" + name.first + "/product";
    std::string floor = "Sync/" + name.first + "/floor";
    if (!qorbench::Has(results, product) || !qorbench::Has(results, floor)) continue;
    double p = qorbench::Get(results, product).best_cpu_ns;
    double f = qorbench::Get(results, floor).best_cpu_ns;
    qorbench::Row row;
    row.group = "sync";
    row.figure = name.second;
    row.value = qorbench::Nanoseconds(p);
    row.baseline = qorbench::Nanoseconds(f) + " (JSON floor)";
    row.ratio = qorbench::Format("%.2fx", p / f);
    row.target = qorbench::Format("<= %.2fx", kTarget);
    row.met = p / f <= kTarget;
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : Cases()) {
    benchmark::RegisterBenchmark(("Sync/" + c.key + "/floor").c_str(),
                                 [c](benchmark::State& s) { Floor(s, c); });
    benchmark::RegisterBenchmark(("Sync/" + c.key + "/product").c_str(),
                                 [c](benchmark::State& s) { Product(s, c); });
  }
  benchmark::RegisterBenchmark("Sync/createDestroy/floor", CreateDestroyFloor);
  benchmark::RegisterBenchmark("Sync/createDestroy/product", CreateDestroyProduct);
  return qorbench::Main(argc, argv, "sync dispatch", Summarise);
}
