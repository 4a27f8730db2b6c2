/*
 * Keeps one log and two sets of failure requests behind a single mutex, in a State that all the
 * functions reach through Shared. Requests stay in force until Reset, while Take empties only the
 * log.
 */
#include "testing/plugins/double_log.h"

#include <mutex>
#include <set>
#include <utility>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"

namespace plugin_doubles {

namespace {

struct State {
  std::mutex lock;  // the doubles run on pipeline threads while a test reads
  std::vector<std::string> lines;
  std::set<std::string> failingFactories;
  std::set<std::string> failingInstances;
};

// Built on the first call, which C++ makes safe between threads, so no set-up call is needed.
State& Shared() {
  static State state;
  return state;
}

}  // namespace

void Record(const std::string& line) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.lines.push_back(line);
}

std::vector<std::string> Take() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Reading and emptying happen under one lock, so a line recorded meanwhile lands in this result
  // or the next, never in neither.
  return std::exchange(s.lines, {});
}

void FailFactory(const std::string& exportName) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.failingFactories.insert(exportName);
}

bool FactoryFails(const char* exportName) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.failingFactories.count(exportName) != 0;
}

void FailInstance(const std::string& instanceName) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.failingInstances.insert(instanceName);
}

bool InstanceFails(const std::string& instanceName) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.failingInstances.count(instanceName) != 0;
}

void Reset() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.lines.clear();
  s.failingFactories.clear();
  s.failingInstances.clear();
}

// A decoded capture frame 0 gives "kind=1 frame=0 decoded=yes fourth=no"; a null message gives
// "message=none". It touches no shared state and takes no lock.
std::string DescribeMessage(CJEXMessage* msg) {
  if (!msg) return "message=none";
  auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  const _SFrame* frame = PipeLineMsgFrame(data);
  return "kind=" + std::to_string(data->kind) + " frame=" + (frame ? std::to_string(frame->frameNo) : "-") +
         " decoded=" + (data->decodeRes ? "yes" : "no") + " fourth=" + (data->fourth ? "yes" : "no");
}

}  // namespace plugin_doubles
