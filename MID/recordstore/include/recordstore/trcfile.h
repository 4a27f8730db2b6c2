#pragma once

#include <cstdint>

#include "platform/export.h"

struct _SFrame;

/// One protocol stack as the session trace stores it. What the content type and the content mean
/// is the session's business; the trace only keeps them.
struct _SStackInfo {
  int internalStackId;  ///< the stack's number in the trace, from 0 (its record number)
  int channelId;        ///< channel (port) the stack serves
  int contentType;      ///< what the content is (a stack name, an inline stack, ...)
  char* content;        ///< NUL-terminated text
};

/// Frame access to the session trace and to result files. A frame handed out belongs to the
/// reader and stays valid until the same thread's next read through the same object.
class TALVEX_EXPORT CTrcFileReaderInterface {
 public:
  /// Reads the first frame into *frame; 0, or -1 with *frame null.
  virtual int GetFirstFrame(_SFrame** frame) = 0;
  /// Reads the frame that follows *frame (its frame number + 1) into *frame; 0, or -1 with *frame
  /// null (also after the last frame).
  virtual int GetNextFrame(_SFrame** frame) = 0;
  /// Reads frame n into *frame; 0, or -1 with *frame null.
  virtual int GetFrame(uint64_t n, _SFrame** frame) = 0;
  /// Reads the last frame into *frame; 0, or -1 with *frame null.
  virtual int GetLastFrame(_SFrame** frame) = 0;
  /// The number of frames the reader serves.
  virtual uint64_t GetTotalFrameNumber() = 0;
  /// The stack of that internal id, valid until the next stack read; null when there is none.
  virtual _SStackInfo* GetStackById(int /*id*/) { return nullptr; }

 protected:
  ~CTrcFileReaderInterface() = default;
};

/// Frame and stack writing of the session trace.
class TALVEX_EXPORT CTrcFileWriterInterface {
 public:
  /// Appends one frame (its 40-byte header and data); 0, or -1 when it was not stored.
  virtual int WriteFrame(_SFrame* frame) = 0;
  /// Appends one stack; 0, or -1 when it was not stored.
  virtual int WriteStack(_SStackInfo* /*stack*/) { return -1; }
  /// Makes everything written so far complete on disk; 0, or -1 on a failure.
  virtual int Flush() = 0;

 protected:
  ~CTrcFileWriterInterface() = default;
};
