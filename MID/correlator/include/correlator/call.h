#pragma once

#include <cstdint>
#include <map>
#include <string>

class CAppRecordColumn;

/// The status of a call; 2 and above mean that the call has ended.
enum _eCallStatus : int32_t {
  CALL_STATUS_NONE = 0,
  CALL_STATUS_ACTIVE = 1,
  CALL_STATUS_SUCCESSFUL = 2,
  CALL_STATUS_FAILED = 3,
  CALL_STATUS_DUPLICATED = 4,
  CALL_STATUS_TIMEOUT = 5,
  CALL_STATUS_FORCE_CLOSED = 6,
};

/// The display text of each status, one 32-byte row per value.
inline constexpr char kCallStatusTexts[7][32] = {
    "", "Active", "Successful", "Failed", "Duplicated", "Timeout", "ForceClosed",
};

/// The text of a status; empty for a value outside 0-6.
inline const char* CallStatusText(int32_t status) {
  return status >= 0 && status <= CALL_STATUS_FORCE_CLOSED ? kCallStatusTexts[status] : "";
}

/// One call of a call-trace instance, as the views see it: an active call of the running engine
/// or a stored one read back by the call store. Callers that keep a call take a reference
/// (AddRef) and give it back with Release; the call is freed with its last reference.
class ICall {
 public:
  /// The Call ID: the call's row in its instance's call table; 0 until the call ends.
  virtual uint32_t GetCallId() = 0;
  /// Replaces out with the display text of every column; 0.
  virtual int GetColumnTexts(std::map<std::string, std::string>& out) = 0;
  /// Appends the frame number (low, high word) to the frame list; 0, or -1 when the list is full.
  virtual int AddFrameRef(uint32_t low, uint32_t high, int unused) = 0;
  virtual int Reserved3(int, int) = 0;
  /// Replaces out with the saved parameters (nothing fills them); 0.
  virtual int GetSavedParas(std::map<std::string, std::string>& out) = 0;
  /// The index-th frame number into out (low word first) and 0 into *flag; 0, or -1 leaving
  /// out and flag unchanged when index is not below the frame count.
  virtual int GetFrameRef(uint32_t index, uint32_t out[2], char* flag) = 0;
  /// The number of frames the call refers to.
  virtual uint32_t GetFrameCount() = 0;
  virtual bool IsValid() { return true; }
  virtual int Reserved8(int) { return -1; }
  /// Takes a reference; the new count.
  virtual int AddRef() = 0;
  /// Gives a reference back, freeing the call at 0; the new count.
  virtual int Release() = 0;
  /// Replaces out with the columns by name (shared, not copied): the call's own columns, or
  /// those of the stored row it was read from, valid until the store reads the next call; 0.
  virtual int GetRecordColumns(std::map<std::string, CAppRecordColumn*>& out) = 0;
  /// The _eCallStatus.
  virtual int GetStatus() = 0;

 protected:
  ~ICall() = default;
};
