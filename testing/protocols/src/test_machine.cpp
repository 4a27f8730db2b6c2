/*
 * Runs a single program on a CPU over frames handed in by a test. The constructor ties program,
 * result store and CPU together through one context; Decode points that context at a frame and
 * runs, after which Value and Chain read the results. Ok must be true before the other methods are
 * used, since they don't check the pointers.
 */
#include "testing/protocols/test_machine.h"

#include <algorithm>
#include <utility>

#include "dissector/cpu.h"
#include "dissector/decres.h"
#include "dissector/dinfile.h"

namespace testing_support {

namespace {
constexpr int kWorkEntries = 65536;  // as the stack decoders make their machines
}  // namespace

TestMachine::TestMachine(const _DinInputInfo* program, uint32_t protocols, int arenaBytes) {
  m_program = CDinProgram::Create(program);
  if (m_program == nullptr) return;
  const _DIN_FILE_HDR_Struct& h = *program->header;
  // All protocols get the same shape, taken from this program's header.
  std::vector<_SDecResProtocolShape> shapes(
      protocols, _SDecResProtocolShape{h.ieIdCount, program->constants, h.constCount});
  m_res = CDecRes::CreateInstanceForShapes(shapes.data(), protocols, arenaBytes);
  m_cpu = CPU::CreateInstance(kWorkEntries);
  m_ctxt.decRes = m_res;
  m_ctxt.cpu = m_cpu;
  m_ctxt.arenaRoot = m_res ? m_res->GetRoot() : nullptr;
}

TestMachine::~TestMachine() {
  if (m_program) m_program->Delete();
  CDecRes::DeleteInstance(m_res);
  delete m_cpu;
}

bool TestMachine::Ok() const { return m_program && m_res && m_cpu; }

int TestMachine::Decode(std::vector<uint8_t> frame, uint32_t protocolId, uint32_t windowBytes) {
  // The context keeps a raw pointer into the frame, so the bytes must live in a member for
  // RunAgain.
  m_frame = std::move(frame);
  m_res->Reset(&m_ctxt);
  m_ctxt.frameBytes = m_frame.empty() ? nullptr : m_frame.data();
  m_ctxt.frameLength = uint32_t(m_frame.size());
  m_ctxt.startBit = m_ctxt.bitPos = 0;
  // A 100-byte frame with a 60-byte window gives 480 bits, while frameLength stays 100.
  m_ctxt.bitLength = uint32_t(std::min<size_t>(m_frame.size(), windowBytes) * 8);
  m_ctxt.payload = {};
  return RunAgain(protocolId);
}

// Resets neither the results nor the bit position, so it starts from what the last run left.
int TestMachine::RunAgain(uint32_t protocolId) {
  m_ctxt.protocolId = protocolId;
  return m_cpu->Run(&m_ctxt, m_program);
}

const _SIE_Value* TestMachine::Value(uint32_t ie, uint32_t protocolId) {
  _SIE_Value* v = nullptr;
  m_res->GetIeValue(protocolId, ie, v);
  return v;
}

std::vector<_SIE_Value*> TestMachine::Chain(uint32_t ie, uint32_t protocolId) {
  std::vector<_SIE_Value*> out;
  _SIE_Value* v = nullptr;
  if (m_res->GetIeValue(protocolId, ie, v) != 0) return out;
  do out.push_back(v);
  while (CDecRes::GetNextAnyValue(v) == 0);
  return out;
}

}  // namespace testing_support
