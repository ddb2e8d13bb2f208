// Fuzz target 1: arbitrary bytes as command messages.
//
// The input is split at newlines; each line is one message, sent as a sync
// message, or with handle_message when it starts with '~'. So that inputs can
// reach objects they made, "@0" to "@9" in a line are replaced by the numbers
// that earlier create commands of the same input answered (in order, cycling;
// 0 when there is none yet). Inputs share one page (opening one costs more
// than an input): at the end of an input every async call must have been
// answered once, and every client object the input made must be released,
// by the input itself or else by the page's close (the next input opens a
// new page then).
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz_runtime.h"

namespace {

constexpr size_t kMaxLines = 64;

std::string Substitute(const std::string& line, const std::vector<double>& handles) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '@' && i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
      size_t index = static_cast<size_t>(line[i + 1] - '0');
      double handle = handles.empty() ? 0 : handles[index % handles.size()];
      out += std::to_string(static_cast<long long>(handle));
      ++i;
    } else {
      out += line[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qorfuzz::Runtime& runtime = qorfuzz::Runtime::ForInput();
  const qorfuzz::Controls& sim = runtime.controls();

  int64_t baseline[qorfuzz::kFamilyCount];
  for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k)
    baseline[k] = sim.LiveObjects(qorfuzz::kFamilies[k]);
  auto released = [&] {
    for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k) {
      if (sim.LiveObjects(qorfuzz::kFamilies[k]) != baseline[k]) return false;
    }
    return true;
  };

  std::vector<double> handles;
  qorfuzz::Session& session = runtime.Page();
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  for (size_t line_count = 0; start <= text.size() && line_count < kMaxLines; ++line_count) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // The runtime hands the library NUL-terminated text.
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && line[0] == '~') {
      session.Async(Substitute(line.substr(1), handles));
      continue;
    }
    qorfuzz::Answer answer = session.Sync(Substitute(line, handles));
    if (answer.kind == qorfuzz::Answer::kSuccess && answer.result.is<double>()) {
      handles.push_back(answer.result.get<double>());
    }
    session.Drain();
  }
  session.Settle();
  session.EndInput();

  // The page stays for the next input when the input released what it made;
  // otherwise its close must release it.
  if (released()) return 0;
  runtime.CloseSharedPage();
  for (size_t k = 0; k < qorfuzz::kFamilyCount; ++k) {
    int64_t live = sim.LiveObjects(qorfuzz::kFamilies[k]);
    if (live != baseline[k]) {
      qorfuzz::Fail(std::string("after the page closed, ") + qorfuzz::kFamilies[k] +
                    " live objects went from " + std::to_string(baseline[k]) + " to " +
                    std::to_string(live));
    }
  }
  return 0;
}
