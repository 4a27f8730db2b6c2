#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/timevalue.h"

namespace testing_support {

/// A pipeline node that records what it is asked, in order, into a log that a test reads from
/// another thread, and passes every message on (the last node of a chain ends it by the release
/// rule). Lines: "<name> Start", "<name> Stop", "<name> Tick <sec>.<usec>" and
/// "<name> Frame <number> kind=<k> decoded=<yes|no>" (or "<name> Message none"). A non-zero id
/// makes GetId give it. The log outlives the node (tests release nodes with their pipeline).
class RecordingNode final : public CPipeLineNodeBase {
 public:
  struct Log {
    mutable std::mutex lock;
    std::vector<std::string> lines;
    void Add(std::string line) {
      std::lock_guard guard(lock);
      lines.push_back(std::move(line));
    }
    /// The lines so far, and the log emptied.
    std::vector<std::string> Take() {
      std::lock_guard guard(lock);
      return std::exchange(lines, {});
    }
  };

  RecordingNode(Log& log, std::string name, uint64_t id = 0)
      : m_log(log), m_name(std::move(name)), m_id(id) {}

  int GetId(uint64_t* id, uint32_t* instance) override {
    if (m_id == 0) return 0;
    *id = m_id;
    *instance = 0;
    return 0;
  }
  void Start() override {
    m_log.Add(m_name + " Start");
    CPipeLineNodeBase::Start();
  }
  void Stop() override {
    m_log.Add(m_name + " Stop");
    CPipeLineNodeBase::Stop();
  }
  int OnTimeTick(const _STimeVal* now) override {
    m_log.Add(m_name + " Tick " + (now ? std::to_string(now->tv_sec) + "." + Micros(now->tv_usec) : "-"));
    return 0;
  }
  int ProcessMessage(CJEXMessage* msg) override {
    if (!msg) {
      m_log.Add(m_name + " Message none");
      return -1;
    }
    auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    const _SFrame* frame = PipeLineMsgFrame(data);
    m_log.Add(m_name + " Frame " + (frame ? std::to_string(frame->frameNo) : "-") +
              " kind=" + std::to_string(data->kind) + " decoded=" + (data->decodeRes ? "yes" : "no"));
    if (!IsRunning()) return Refuse(msg);
    return PassOn(msg);
  }

 private:
  static std::string Micros(int32_t usec) {
    std::string digits = std::to_string(usec);
    return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
  }

  Log& m_log;
  std::string m_name;
  uint64_t m_id;
};

}  // namespace testing_support
