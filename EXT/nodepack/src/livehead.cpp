/*
 * Gates captured frames on the running state, then leaves forwarding and queued datagrams to
 * HandDown.
 */
#include "livehead.h"

int CLiveHeadNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::LIVE_HEAD;
  if (instance) *instance = 0;
  return 0;
}

int CLiveHeadNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!IsRunning()) return Refuse(msg);
  return HandDown(msg);
}
