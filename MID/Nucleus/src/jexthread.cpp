#include "Nucleus/jexthread.h"

#include <chrono>
#include <system_error>

#include "Nucleus/message.h"
#include "platform/timer.h"

CJEXThread::CJEXThread(long /*queueSize*/) {}

CJEXThread::~CJEXThread() {
  join();
  ticker_.reset();
  CJEXMessage* msg = nullptr;
  while (ring_.get(msg)) msg->release();
}

int CJEXThread::activate() {
  if (thread_.joinable()) return -1;
  try {
    thread_ = std::thread(&CJEXThread::runProc, this);
  } catch (const std::system_error&) {
    return -1;
  }
  return 0;
}

void CJEXThread::join() {
  if (thread_.joinable()) thread_.join();
}

void CJEXThread::runProc(void* object) { static_cast<CJEXThread*>(object)->run(); }

void CJEXThread::signalConsumer() {
  long expected = 0;
  // A plain look first: while the consumer drains, the flag stays set and costs no locked write.
  if (signalled_.load(std::memory_order_seq_cst) == 0 &&
      signalled_.compare_exchange_strong(expected, 1, std::memory_order_seq_cst))
    wake_.Set();
}

int CJEXThread::putq(CJEXMessage* msg) {
  while (!ring_.put(msg)) {
    signalConsumer();
    std::this_thread::yield();
  }
  // The put and the flag test are both sequentially consistent, as are the consumer's clearing
  // of the flag and its next look at the ring: either this side sees the flag cleared and sets
  // the event, or the consumer sees the message.
  signalConsumer();
  return 0;
}

int CJEXThread::getq(CJEXMessage*& out) {
  out = nullptr;
  if (ring_.get(out)) return 0;

  // The ring looked empty: re-arm the producer's signal, then look again, because a message put
  // between the look and the re-arming found the flag still set and did not signal.
  signalled_.store(0, std::memory_order_seq_cst);
  if (ring_.get(out)) return 0;

  wake_.Wait(std::chrono::milliseconds(WAIT_MILLISECONDS));
  // Whatever ended the wait, a message that is there now is taken now.
  if (ring_.get(out)) return 0;
  out = nullptr;
  return 1;
}

void CJEXThread::setTickMillSeconds(int /*milliseconds*/) {
  // The old timer is deleted (waiting for its callback) before the new one starts.
  ticker_.reset();
  ticker_ =
      std::make_unique<Timer>(TimerService::Default(), std::chrono::milliseconds(TICK_MILLISECONDS),
                              std::chrono::milliseconds(TICK_MILLISECONDS), [this] { triggerTicker(); });
}

void CJEXThread::triggerTicker() {
  long pending = pendingTicks_.load(std::memory_order_relaxed);
  while (pending <= 0 &&
         !pendingTicks_.compare_exchange_weak(pending, pending + 1, std::memory_order_acq_rel)) {
  }
}

bool CJEXThread::consumeTick() {
  long pending = pendingTicks_.load(std::memory_order_relaxed);
  while (pending > 0) {
    if (pendingTicks_.compare_exchange_weak(pending, pending - 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

int CJEXThread::GetTelemetryItems(std::list<_SThreadTelemetryItem*>* /*items*/) { return 0; }

std::string CJEXThread::GetTaskName() { return {}; }
