#include "simulator.h"

#include <cstdlib>

namespace qorsim {
namespace {

Simulator* instance = nullptr;  // set once, under the static initialisation in Get()

void StopSignals() { instance->signals().Shutdown(); }

}  // namespace

Simulator::Simulator() { database_.Set(LoadDefaultDatabase()); }

Simulator& Simulator::Get() {
  static Simulator* const simulator = [] {
    instance = new Simulator();
    // Registered after the libraries that use this one were loaded, so it
    // runs before their static objects go: no callback reaches them then.
    std::atexit(StopSignals);
    return instance;
  }();
  return *simulator;
}

void Simulator::Reset() {
  recorder_.Reset();
  tv_.Reset();
  database_.Set(LoadDefaultDatabase());
}

}  // namespace qorsim
