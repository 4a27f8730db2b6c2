/*
 * Reads the kind of a pipeline message to locate its frame and to decide what a release gives
 * back, and formats factory export names.
 */
#include "Nucleus/pipeline.h"

#include <cstdio>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"

_SFrame* PipeLineMsgFrame(_SPipeLineMsg* msg) {
  if (!msg || !msg->frame) return nullptr;
  switch (msg->kind) {
    case PIPELINE_MSG_LIVE:
    case PIPELINE_MSG_INJECTED:
      return reinterpret_cast<_SFrame*>(static_cast<CJEXMessage*>(msg->frame)->DataPtr());
    case PIPELINE_MSG_TRACE:
      return static_cast<_SFrame*>(msg->frame);
    default:
      return nullptr;
  }
}

void ReleasePipeLineMsg(CJEXMessage* wrapper) {
  if (!wrapper) return;
  auto* msg = reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr());
  switch (msg->kind) {
    case PIPELINE_MSG_UNOWNED:
      return;
    case PIPELINE_MSG_INJECTED:
      // Goes before the wrapper, whose data holds msg and may be freed with it.
      if (msg->frame) static_cast<CJEXMessage*>(msg->frame)->release();
      wrapper->release();
      return;
    default:
      wrapper->release();
  }
}

char* BuildCreateInstanceName(uint64_t id) {
  // The next call on the same thread overwrites it; a 15-character prefix, 16 digits and the NUL
  // fill all 32 bytes.
  static thread_local char name[32];
  std::snprintf(name, sizeof name, "CreateInstance_%016llX", static_cast<unsigned long long>(id));
  return name;
}
