// The simulated television as one object: the live objects, the call
// recorder, the service database, the TV state and the signal hub. Made on
// first use (which loads the default database) and never destroyed, so a
// call made while the process ends still finds it; its signal thread is
// stopped when the process exits or this library is unloaded.
#ifndef QOR_SIM_SIMULATOR_H_
#define QOR_SIM_SIMULATOR_H_

#include "database.h"
#include "objects.h"
#include "recorder.h"
#include "signals.h"
#include "tv_state.h"

namespace qorsim {

class Simulator {
 public:
  static Simulator& Get();

  ObjectTable& objects() { return objects_; }
  Recorder& recorder() { return recorder_; }
  DatabaseHolder& database() { return database_; }
  TvState& tv() { return tv_; }
  SignalHub& signals() { return signals_; }

  // Faults, counts and last calls cleared, TV state to defaults, the default
  // database reloaded; live objects and signal registrations stay.
  void Reset();

 private:
  Simulator();

  ObjectTable objects_;
  Recorder recorder_;
  DatabaseHolder database_;
  TvState tv_;
  SignalHub signals_;
};

}  // namespace qorsim

#endif  // QOR_SIM_SIMULATOR_H_
