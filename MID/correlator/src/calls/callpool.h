#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

class CCall;
class CCallIO;

/// Released calls of one call-trace instance, kept for the instance's next calls. A kept call
/// keeps its columns, texts and buffers, so beginning a call allocates nothing once calls end as
/// fast as they begin, and the writer thread, which releases most calls, frees nothing that the
/// pipeline thread made. Owned by the instance and by every call taken from it; calls released
/// after the instance has closed it are freed.
class TALVEX_EXPORT CCallPool : public std::enable_shared_from_this<CCallPool> {
 public:
  /// Calls kept at most; more are freed.
  static constexpr size_t kKept = 1024;

  CCallPool(std::string instanceName, CCallIO* store);
  ~CCallPool();
  CCallPool(const CCallPool&) = delete;
  CCallPool& operator=(const CCallPool&) = delete;

  /// A call as a new one of the instance is (reference count 1, columns empty and not set):
  /// a kept call, or a new one.
  CCall* Take();
  /// Takes a released call back; false when the pool is closed or full, or the instance's
  /// columns changed since the call was made (the caller frees the call).
  bool Keep(CCall* call);
  /// The instance's columns have changed: kept calls are freed, and calls made before are not
  /// kept again.
  void ColumnsChanged();
  /// Keeps no call any more and frees those kept.
  void Close();

 private:
  void FreeKept(std::vector<CCall*> calls);

  const std::string m_instanceName;
  CCallIO* const m_store;
  std::mutex m_lock;  // guards the three below: calls come back on the writer thread
  std::vector<CCall*> m_kept;
  std::shared_ptr<const std::vector<std::string>> m_columnNames;  // of the calls made last
  uint32_t m_generation = 0;
  bool m_closed = false;
};
