// Signals: from the simulator's signal thread to the posted event message.
//
// QORSim_EmitSignal hands the emission to the simulator's signal thread and
// returns once every delivery has returned, so one emission costs a round
// trip between two threads (two wake-ups) whatever the library does. To see
// the library's share, the page registers kFanOut callbacks for the same
// signal and pipeline: one emission then makes kFanOut deliveries, one after
// the other on the signal thread, each running the library's callback
// (m_signalReceived_Cb -> QORManager::OnSignal: payload conversion,
// serialisation, PostMessage) up to the runtime's post.
//
// Figures:
//  - events/s with kFanOut registrations: deliveries per second of wall time
//    including the emission round trips (the target figure);
//  - the cost of one delivery on the signal thread: (time of an emission
//    with kFanOut registrations - time of an emission with none) / kFanOut;
//  - its baseline: serialising the same event message (a picojson value made
//    beforehand), the JSON work the protocol needs per event.
#include <picojson.h>

#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bench_support.h"

namespace {

using qorbench::Runtime;

constexpr int kFanOut = 64;
constexpr int kSignal = 59;       // delivered with registrations
constexpr int kQuietSignal = 58;  // nobody registered
constexpr double kTargetEventsPerSecond = 1e6;
const uint8_t kPayload[8] = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};

using EmitFn = int32_t(int32_t, uint32_t, uint16_t, const uint8_t*);

struct Page {
  XW_Instance instance = 0;
  EmitFn* emit = nullptr;
  std::string sample;  // one posted event
};

std::string* g_sample = nullptr;  // set before the first emission, read after it

void KeepSample(XW_Instance, const char* message, void*) {
  if (g_sample != nullptr && g_sample->empty()) g_sample->assign(message);
}

// What the event of `payload` must read: the JSON library's serialisation of
// the message built as an object (the four views of the 8 bytes), made here
// independently of the library's code.
std::string ExpectedEvent(const uint8_t* payload, int watch_id) {
  picojson::object data;
  if (payload != nullptr) {
    uint64_t whole;
    memcpy(&whole, payload, 8);
    data["ll"] = picojson::value(std::to_string(whole));
    picojson::array longs, shorts;
    for (int i = 0; i < 2; ++i) {
      int32_t part;
      memcpy(&part, payload + 4 * i, 4);
      longs.push_back(picojson::value(static_cast<double>(part)));
    }
    for (int i = 0; i < 4; ++i) {
      int16_t part;
      memcpy(&part, payload + 2 * i, 2);
      shorts.push_back(picojson::value(static_cast<double>(part)));
    }
    data["l"] = picojson::value(longs);
    data["s"] = picojson::value(shorts);
    data["c"] = picojson::value(std::string(reinterpret_cast<const char*>(payload), 8));
  }
  picojson::object event;
  event["data"] = picojson::value(data);
  event["listenerId"] = picojson::value("SignalListener");
  event["signal"] = picojson::value(static_cast<double>(kSignal));
  event["watchId"] = picojson::value(static_cast<double>(watch_id));
  return picojson::value(event).serialize();
}

// The figures only count if the events are right: every byte value, in
// every position, and no payload at all, must give the expected text.
void CheckEvents(const Page& page) {
  std::vector<std::vector<uint8_t>> payloads;
  for (int first = 0; first < 256; first += 8) {
    std::vector<uint8_t> bytes(8);
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(first + i);
    payloads.push_back(bytes);
    std::reverse(bytes.begin(), bytes.end());
    payloads.push_back(bytes);
  }
  payloads.push_back({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  payloads.push_back({0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80});
  payloads.push_back({'"', '\\', '/', '\b', '\f', '\n', '\r', '\t'});
  std::string posted;
  g_sample = &posted;
  Runtime::Get().SetPostHook(KeepSample, nullptr);
  auto check = [&](const uint8_t* payload) {
    posted.clear();
    page.emit(kSignal, 1, 0, payload);
    std::string expected = ExpectedEvent(payload, 1);
    if (posted != expected) {
      fprintf(stderr, "bench: wrong event\n  posted   %s\n  expected %s\n", posted.c_str(),
              expected.c_str());
      abort();
    }
  };
  for (const auto& payload : payloads) check(payload.data());
  check(nullptr);
  Runtime::Get().SetPostHook(nullptr, nullptr);
  g_sample = nullptr;
}

Page& SetUp() {
  static Page* page = [] {
    auto* p = new Page();
    qorbench::PrepareStandIns();
    p->emit = qorbench::Symbol<EmitFn>("QORSim_EmitSignal");
    p->instance = Runtime::Get().Open();
    int subscriber = static_cast<int>(qorbench::NumberAfter(
        qorbench::SendOk(p->instance,
                         R"({"cmd":"SignalSubscriber_signalSubscriberCreate","args":{}})"),
        "result"));
    for (int watch = 1; watch <= kFanOut; ++watch) {
      qorbench::SendOk(
          p->instance,
          R"({"cmd":"SignalSubscriber_addReceivedSignalCallback","args":{"subscriberHandle":)" +
              std::to_string(subscriber) + R"(,"signal":)" + std::to_string(kSignal) +
              R"(,"signalKey":"SIGNAL_TUNE_START","pipeline":{"profileType":1,"screenId":0},"watchId":)" +
              std::to_string(watch) + "}}");
    }
    g_sample = &p->sample;
    Runtime::Get().SetPostHook(KeepSample, nullptr);
    if (p->emit(kSignal, 1, 0, kPayload) != kFanOut) {
      fprintf(stderr, "bench: an emission did not reach every registration\n");
      abort();
    }
    Runtime::Get().SetPostHook(nullptr, nullptr);
    g_sample = nullptr;
    CheckEvents(*p);
    return p;
  }();
  return *page;
}

void Emit(benchmark::State& state, int signal, int expected) {
  const Page& page = SetUp();
  int64_t delivered = 0;
  for (auto _ : state) {
    int n = page.emit(signal, 1, 0, kPayload);
    if (n != expected) state.SkipWithError("unexpected number of deliveries");
    delivered += n;
  }
  state.SetItemsProcessed(delivered);
}

void EventFloor(benchmark::State& state) {
  const Page& page = SetUp();
  picojson::value event;
  std::string error;
  picojson::parse(event, page.sample.data(), page.sample.data() + page.sample.size(), &error);
  for (auto _ : state) {
    std::string text = event.serialize();
    benchmark::DoNotOptimize(text.data());
  }
}

// Entries of a signal subscriber are kept until the subscriber is destroyed
// (the TV service may still call back with them after a remove). The cost of
// that: resident memory after kAddRemovePairs add/remove pairs on one
// long-lived subscriber, and what destroying the subscriber gives back.
constexpr int kAddRemovePairs = 1000000;

void AddRemoveMemory(benchmark::State& state) {
  qorbench::PrepareStandIns();
  Runtime& runtime = Runtime::Get();
  XW_Instance page = runtime.Open();
  const int subscriber = static_cast<int>(qorbench::NumberAfter(
      qorbench::SendOk(page, R"({"cmd":"SignalSubscriber_signalSubscriberCreate","args":{}})"),
      "result"));
  const std::string target = R"("subscriberHandle":)" + std::to_string(subscriber) +
                             R"(,"signal":61,"pipeline":{"profileType":1,"screenId":0})";
  const std::string add = R"({"cmd":"SignalSubscriber_addReceivedSignalCallback","args":{)" +
                          target + R"(,"signalKey":"SIGNAL_TUNER_LOCK_FAIL","watchId":7}})";
  const std::string remove =
      R"({"cmd":"SignalSubscriber_removeReceivedSignalCallback","args":{)" + target + "}}";
  const int64_t before = qorbench::ResidentBytes();
  for (auto _ : state) {
    for (int i = 0; i < kAddRemovePairs; ++i) {
      if (runtime.SendSync(page, add.c_str()).find("\"success\"") == std::string::npos ||
          runtime.SendSync(page, remove.c_str()).find("\"success\"") == std::string::npos) {
        state.SkipWithError("an add or a remove failed");
        break;
      }
    }
  }
  const int64_t kept = qorbench::ResidentBytes();
  qorbench::SendOk(page, R"({"cmd":"SignalSubscriber_signalSubscriberDestroy","args":{)"
                         R"("subscriberHandle":)" +
                             std::to_string(subscriber) + "}}");
  // Freed heap memory stays with the process until the allocator is asked to
  // give it back; asked here, the figure shows what the destroy freed.
  malloc_trim(0);
  const int64_t destroyed = qorbench::ResidentBytes();
  // The page stays open: closing a page empties every registry of the
  // process, which would take the fan-out benchmark's registrations with it
  // when that one set up first.
  state.counters["rss_growth_bytes"] = static_cast<double>(kept - before);
  state.counters["rss_after_destroy_bytes"] = static_cast<double>(destroyed - before);
  state.SetItemsProcessed(state.iterations() * kAddRemovePairs);
}

std::vector<qorbench::Row> Summarise(const qorbench::Results& results) {
  std::vector<qorbench::Row> rows;
  if (qorbench::Has(results, "Signal/addRemove/memory")) {
    const qorbench::Result& r = qorbench::Get(results, "Signal/addRemove/memory");
    const double growth =
        r.counters.count("rss_growth_bytes") ? r.counters.at("rss_growth_bytes") : 0;
    const double left =
        r.counters.count("rss_after_destroy_bytes") ? r.counters.at("rss_after_destroy_bytes") : 0;
    qorbench::Row row;
    row.group = "signal";
    row.figure = "1,000,000 add/remove pairs on one subscriber: resident memory kept";
    row.value = qorbench::Format("%.1f MiB (%.0f B/pair)", growth / (1024 * 1024),
                                 growth / kAddRemovePairs);
    row.baseline =
        qorbench::Format("%.1f MiB after the subscriber is destroyed", left / (1024 * 1024));
    row.ratio = "-";
    row.target = "- (kept by design)";
    rows.push_back(row);
  }
  const std::string fan = "Signal/emit/fanout:" + std::to_string(kFanOut);
  if (!qorbench::Has(results, fan) || !qorbench::Has(results, "Signal/emit/none") ||
      !qorbench::Has(results, "Signal/event/floor")) {
    return rows;
  }
  double with = qorbench::Get(results, fan).best_ns;
  double without = qorbench::Get(results, "Signal/emit/none").best_ns;
  double floor = qorbench::Get(results, "Signal/event/floor").best_cpu_ns;
  double events = 1e9 * kFanOut / with;
  double per_event = (with - without) / kFanOut;

  qorbench::Row rate;
  rate.group = "signal";
  rate.figure = qorbench::Format("events/s, signal thread -> post (%d registrations)", kFanOut);
  rate.value = qorbench::Rate(events, "events");
  rate.baseline = qorbench::Rate(1e9 / floor, "events") + " (serialisation only)";
  rate.ratio = qorbench::Format("%.2fx target", events / kTargetEventsPerSecond);
  rate.target = ">= 1 M events/s";
  rate.met = events >= kTargetEventsPerSecond;
  rows.push_back(rate);

  qorbench::Row each;
  each.group = "signal";
  each.figure = "one delivery on the signal thread (callback -> OnSignal -> post)";
  each.value = qorbench::Nanoseconds(per_event);
  each.baseline = qorbench::Nanoseconds(floor) + " (serialise the event)";
  each.ratio = qorbench::Format("%.2fx", per_event / floor);
  each.target = "-";
  rows.push_back(each);

  qorbench::Row trip;
  trip.group = "signal";
  trip.figure = "emission round trip with no registration (simulator only)";
  trip.value = qorbench::Nanoseconds(without);
  trip.baseline = "-";
  trip.ratio = "-";
  trip.target = "-";
  rows.push_back(trip);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Signal/event/floor", EventFloor);
  benchmark::RegisterBenchmark(("Signal/emit/fanout:" + std::to_string(kFanOut)).c_str(),
                               [](benchmark::State& s) { Emit(s, kSignal, kFanOut); })
      ->UseRealTime();
  benchmark::RegisterBenchmark("Signal/emit/none", [](benchmark::State& s) {
    Emit(s, kQuietSignal, 0);
  })->UseRealTime();
  benchmark::RegisterBenchmark("Signal/addRemove/memory", AddRemoveMemory)
      ->Iterations(1)
      ->Repetitions(1)
      ->Unit(benchmark::kMillisecond);
  return qorbench::Main(argc, argv, "signals", Summarise);
}
