/*
 * Resolves protocol and IE names to the numeric ids that definition texts need, through one stack
 * that all calls share.
 */
#include "kpi_fixture.h"

#include "dissector/ctifile.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"

namespace metrics_test {

IeIds InstalledIe(const char* protocol, const char* identifier) {
  static testing_support::PcapChain chain;  // the installed stack, loaded once
  CStk* stack = chain.Stack();
  CProtocol* p = stack ? stack->GetProtocolByName(protocol) : nullptr;
  // Without a stack, the protocol or its CTI file, both ids come back as 0 and no assertion fires
  // here.
  if (!p || !p->GetCtiFile()) return {};
  return {p->GetProtocolId(), p->GetCtiFile()->GetIeIdByIdentifier(identifier)};
}

}  // namespace metrics_test
