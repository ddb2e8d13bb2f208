/*
 * Implements the kit's shared runtime: the registry of checks and the fixed order of groups, a
 * flag that SIGINT and SIGTERM set and that checks poll through Context::StopIfInterrupted, the
 * running of a check's restore steps, and the JUnit XML text built from the outcomes. The
 * interrupt flag and the restoring flag are process-wide atomics. RunRestores raises the restoring
 * flag for its whole loop, so a signal that arrives during restore steps does not throw out of
 * them.
 */
#include "kit.h"

#include <signal.h>
#include <stdio.h>

#include <atomic>
#include <sstream>

namespace conformance {

namespace {

// Set by the handler and never cleared in this file.
std::atomic<bool> g_interrupted{false};
std::atomic<bool> g_restoring{false};

// The handler only stores the flag; a check notices it at its next StopIfInterrupted.
extern "C" void OnInterrupt(int) { g_interrupted.store(true); }

// Escapes the five markup characters for use inside attribute values, e.g. a<b becomes a&lt;b;
// bytes from 0x80 up pass unchanged, so UTF-8 text stays intact.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        // Control characters other than tab and newline are not allowed in
        // XML 1.0 at all, escaped or not.
        if (c < 0x20 && c != '\t' && c != '\n') {
          out += '?';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string Seconds(double seconds) {
  char text[32];
  // Three decimals, e.g. 1.23456 is written as "1.235".
  snprintf(text, sizeof(text), "%.3f", seconds);
  return text;
}

}  // namespace

std::vector<CheckInfo>& Registry() {
  // Allocated on first use and never freed, so Registration objects in other files can append
  // during static initialization whatever order the files initialize in.
  static std::vector<CheckInfo>* const checks = new std::vector<CheckInfo>;
  return *checks;
}

const std::vector<std::string>& GroupOrder() {
  // Allocated once on first use like the registry; contract is the last group to run.
  static const std::vector<std::string>* const order =
      new std::vector<std::string>{"api",      "services",  "criteria",   "navigation",
                                   "controls", "lifecycle", "robustness", "contract"};
  return *order;
}

void InstallInterruptHandler() {
  // Both signals get the same handler, with no extra signals blocked while it runs.
  struct sigaction action = {};
  action.sa_handler = &OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool InterruptRequested() { return g_interrupted.load(); }
bool Restoring() { return g_restoring.load(); }

void Context::StopIfInterrupted() const {
  if (InterruptRequested() && !Restoring()) throw Interrupted();
}

// Pops from the back so the last registered step runs first; a step that throws a std::exception
// reports its what() as the problem and the remaining steps still run.
std::vector<std::string> Context::RunRestores() {
  std::vector<std::string> problems;
  g_restoring.store(true);
  while (!restores_.empty()) {
    Restore restore = std::move(restores_.back());
    restores_.pop_back();
    std::string problem;
    try {
      problem = restore.undo();
    } catch (const std::exception& e) {
      problem = e.what();
    }
    // An empty answer means the state is back; anything else is reported with the step's what in
    // front.
    if (!problem.empty()) problems.push_back(restore.what + ": " + problem);
  }
  g_restoring.store(false);
  return problems;
}

std::string JUnitXml(const std::vector<CheckOutcome>& outcomes, const Facts& facts,
                     double seconds) {
  // Only kFail and kSkip are counted; errors is always written as 0.
  size_t failures = 0, skipped = 0;
  for (const CheckOutcome& outcome : outcomes) {
    if (outcome.kind == CheckOutcome::kFail) ++failures;
    if (outcome.kind == CheckOutcome::kSkip) ++skipped;
  }
  std::ostringstream xml;
  // The same totals are written on testsuites and on its single testsuite.
  xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<testsuites name=\"qor-conformance\" tests=\"" << outcomes.size() << "\" failures=\""
      << failures << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << Seconds(seconds)
      << "\">\n"
      << "  <testsuite name=\"qor-conformance\" tests=\"" << outcomes.size() << "\" failures=\""
      << failures << "\" errors=\"0\" skipped=\"" << skipped << "\" time=\"" << Seconds(seconds)
      << "\">\n"
      << "    <properties>\n";
  for (const auto& fact : facts) {
    xml << "      <property name=\"" << XmlEscaped(fact.first) << "\" value=\""
        << XmlEscaped(fact.second) << "\"/>\n";
  }
  xml << "    </properties>\n";
  for (const CheckOutcome& outcome : outcomes) {
    xml << "    <testcase classname=\"qor-conformance." << XmlEscaped(outcome.group) << "\" name=\""
        << XmlEscaped(outcome.name) << "\" time=\"" << Seconds(outcome.seconds) << "\"";
    // A passed case is self-closing; a failed or skipped one gets one child element carrying the
    // message.
    if (outcome.kind == CheckOutcome::kPass) {
      xml << "/>\n";
      continue;
    }
    const char* element = outcome.kind == CheckOutcome::kFail ? "failure" : "skipped";
    xml << ">\n      <" << element << " message=\"" << XmlEscaped(outcome.message) << "\"/>\n"
        << "    </testcase>\n";
  }
  xml << "  </testsuite>\n</testsuites>\n";
  return xml.str();
}

}  // namespace conformance
