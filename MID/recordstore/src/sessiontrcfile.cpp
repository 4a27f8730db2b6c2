#include "recordstore/sessiontrcfile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "Nucleus/frame.h"
#include "Nucleus/session.h"
#include "platform/byteorder.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"

namespace {

_SRecordDataDef Column(const char* name, _eAppRecordDataType type) {
  _SRecordDataDef def{};
  std::strncpy(def.name, name, sizeof def.name - 1);
  def.type = uint16_t(type);
  return def;
}

const _SRecordDataDef kFrameColumns[] = {Column("Frame", APP_RECORD_DATA_BLOB)};

// In the order of their names, which fixes the column order of the stack series.
enum StackColumn { kChannelId, kInternalStackId, kStackContent, kStackContentType, kStackColumnCount };
const _SRecordDataDef kStackColumns[kStackColumnCount] = {
    Column("channel_id", APP_RECORD_DATA_UINT16),
    Column("internal_stk_id", APP_RECORD_DATA_UINT16),
    Column("stack_content", APP_RECORD_DATA_BLOB),
    Column("stack_content_type", APP_RECORD_DATA_UINT16),
};

bool WritesTrace(_EJEX_RUN_MODE mode) {
  return mode == RUN_MODE_REALTIME || mode == RUN_MODE_REPLAY || mode == RUN_MODE_IMPORT;
}

// Bytes of the whole stored frame as its length field gives them; 0 when they cannot describe
// a frame the reader would accept back: shorter than the header, longer than a record holds, or
// a data length running past the record.
uint32_t StoredFrameSize(const uint8_t* frame) {
  const uint64_t size = uint64_t(byteorder::ReadLE32(frame)) + FRAME_LENGTH_BIAS;
  if (size < TRC_FRAME_HEADER_SIZE || size > UINT32_MAX) return 0;
  if (byteorder::ReadLE32(frame + offsetof(_SFrame, dataLength)) > size - TRC_FRAME_HEADER_SIZE) return 0;
  return uint32_t(size);
}

void SetU16(CAppRecordColumn& column, int value) {
  _unRecordColumnData data{};
  data.value.u16 = uint16_t(value);
  column.copyData(APP_RECORD_DATA_UINT16, data);
}

bool IsColumn(const CAppRecordColumn* column, _eAppRecordDataType type) {
  return column && column->GetType() == type;
}

// Whether the session folder holds any file of the frame series ("JEX_TRC_", 8 digits, ".rcd").
// Also true when that cannot be told: no folder known, or a folder that cannot be listed.
bool HasFrameFiles(SessionInterface* session) {
  const char* folder = session->GetSessionDir();
  if (!folder || !*folder) return true;
  const std::string_view prefix = TRC_FRAME_PREFIX;
  const std::string_view suffix = ".rcd";
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + 8 + suffix.size() && name.starts_with(prefix) &&
        name.ends_with(suffix) &&
        std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end() - std::ptrdiff_t(suffix.size()),
                    isDigit))
      return true;
  }
  return bool(error);
}

}  // namespace

CSessionTrcFileIO* CSessionTrcFileIO::CreateInstance(SessionInterface* session) {
  return new CSessionTrcFileIO(session);
}

void CSessionTrcFileIO::Delete() { delete this; }

CSessionTrcFileIO::CSessionTrcFileIO(SessionInterface* session)
    : frames_(std::make_unique<CSessionAppRecordIO>()),
      stacks_(std::make_unique<CSessionAppRecordIO>()),
      session_(session) {}

CSessionTrcFileIO::~CSessionTrcFileIO() { Close(); }

int CSessionTrcFileIO::Init() {
  if (!session_) return -1;
  if (WritesTrace(session_->GetRunMode())) {
    if (frames_->Init(APP_RECORD_FILE_TRACE_FRAMES, 1, kFrameColumns, TRC_FRAME_PREFIX, TRC_FRAME_ACCESS,
                      session_, false) != 0)
      return -1;
    if (stacks_->Init(APP_RECORD_FILE_TRACE_STACKS, kStackColumnCount, kStackColumns, TRC_STACK_PREFIX,
                      TRC_STACK_ACCESS, session_, false) != 0)
      return -1;
    return 0;
  }
  const bool framesOpened = frames_->Open(TRC_FRAME_PREFIX, session_, APP_RECORD_FILE_PLAIN, false) == 0;
  if (stacks_->Init(APP_RECORD_FILE_TRACE_STACKS, kStackColumnCount, kStackColumns, TRC_STACK_PREFIX,
                    RECORD_ACCESS_READ_ONLY, session_, false) != 0)
    return -1;
  if (framesOpened) return 0;
  // The frame series' first file is made by its first frame, so a trace finished without frames
  // holds its stacks and no frame file at all: it opens with no frames. Without stacks, or beside
  // frame files that cannot be read, the trace is missing or damaged.
  if (stacks_->GetTotalRecordNo() > 0 && !HasFrameFiles(session_)) return 0;
  stacks_->CloseAll();
  return -1;
}

int CSessionTrcFileIO::Close() {
  int stacks = 0;
  {
    std::lock_guard<std::mutex> lock(stackLock_);
    stacks = stacks_->CloseAll();
  }
  std::lock_guard<std::mutex> lock(readLock_);
  const int frames = frames_->CloseAll();
  return stacks == 0 && frames == 0 ? 0 : -1;
}

// ---- frames ----

std::vector<uint8_t>& CSessionTrcFileIO::ThreadBuffer() {
  const std::thread::id self = std::this_thread::get_id();
  for (auto& slot : slots_)
    if (slot->thread == self) return slot->bytes;
  slots_.push_back(std::make_unique<ThreadSlot>());
  slots_.back()->thread = self;
  return slots_.back()->bytes;
}

int CSessionTrcFileIO::GetFrame(uint64_t n, _SFrame** frame) {
  if (!frame) return -1;
  *frame = nullptr;
  std::lock_guard<std::mutex> lock(readLock_);
  std::vector<CAppRecordColumn*>* row = nullptr;
  if (frames_->ReadRecord(n, row) != 0 || !row || row->empty()) return -1;
  const CAppRecordColumn* column = row->front();
  if (!IsColumn(column, APP_RECORD_DATA_BLOB) || !column->GetData()) return -1;
  const uint32_t stored = column->getLen();
  // The record's bytes come from a file: the header must be whole and its lengths must agree with
  // the record before anyone decodes the frame by them.
  if (stored < TRC_FRAME_HEADER_SIZE || StoredFrameSize(column->GetData()) != stored) return -1;
  // The series' buffers belong to whichever thread reads next; the frame goes out in the calling
  // thread's own buffer.
  std::vector<uint8_t>& bytes = ThreadBuffer();
  if (bytes.size() < stored) bytes.resize(stored);
  std::memcpy(bytes.data(), column->GetData(), stored);
  *frame = reinterpret_cast<_SFrame*>(bytes.data());
  return 0;
}

int CSessionTrcFileIO::GetFirstFrame(_SFrame** frame) { return GetFrame(0, frame); }

int CSessionTrcFileIO::GetNextFrame(_SFrame** frame) {
  if (!frame) return -1;
  if (!*frame) return -1;
  const uint64_t current =
      byteorder::ReadLE64(reinterpret_cast<const uint8_t*>(*frame) + offsetof(_SFrame, frameNo));
  if (current == UINT64_MAX) {
    *frame = nullptr;
    return -1;
  }
  return GetFrame(current + 1, frame);
}

int CSessionTrcFileIO::GetLastFrame(_SFrame** frame) {
  if (frame) *frame = nullptr;
  return -1;
}

uint64_t CSessionTrcFileIO::GetTotalFrameNumber() {
  std::lock_guard<std::mutex> lock(readLock_);
  return frames_->GetTotalRecordNo();
}

int CSessionTrcFileIO::WriteFrame(_SFrame* frame) {
  if (!frame) return -1;
  const uint32_t size = StoredFrameSize(reinterpret_cast<const uint8_t*>(frame));
  if (size == 0) return -1;
  if (frames_->WriteBlobRecord(reinterpret_cast<const uint8_t*>(frame), size) != 0) return -1;
  ++framesWritten_;
  return 0;
}

int CSessionTrcFileIO::Flush() {
  const int frames = frames_->Flush();
  std::lock_guard<std::mutex> lock(stackLock_);
  const int stacks = stacks_->Flush();
  return frames == 0 && stacks == 0 ? 0 : -1;
}

// ---- stacks ----

bool CSessionTrcFileIO::BuildStackRow(const _SStackInfo* stack) {
  if (!stack) return false;
  if (stackRow_.empty()) {
    for (int i = 0; i < kStackColumnCount; ++i) {
      stackColumns_.push_back(std::make_unique<CAppRecordColumn>());
      stackRow_.push_back(stackColumns_.back().get());
    }
    stackContent_.assign(TRC_STACK_CONTENT_SIZE, 0);
  }
  SetU16(*stackRow_[kChannelId], stack->channelId);
  SetU16(*stackRow_[kInternalStackId], stack->internalStackId);
  SetU16(*stackRow_[kStackContentType], stack->contentType);
  const char* text = stack->content ? stack->content : "";
  const size_t length = strnlen(text, TRC_STACK_CONTENT_MAX_TEXT);
  std::memcpy(stackContent_.data(), text, length);
  std::fill(stackContent_.begin() + std::ptrdiff_t(length), stackContent_.end(), uint8_t(0));
  stackRow_[kStackContent]->BorrowData(APP_RECORD_DATA_BLOB, stackContent_.data(), TRC_STACK_CONTENT_SIZE);
  return true;
}

int CSessionTrcFileIO::WriteStack(_SStackInfo* stack) {
  std::lock_guard<std::mutex> lock(stackLock_);
  if (!BuildStackRow(stack)) return -1;
  const int result = stacks_->WriteRecord(uint64_t(uint32_t(stack->internalStackId)), stackRow_);
  if (result == 0) stacks_->Flush();
  return result;
}

int CSessionTrcFileIO::UpdateStack(_SStackInfo* stack) {
  std::lock_guard<std::mutex> lock(stackLock_);
  if (!BuildStackRow(stack) || stack->internalStackId < 0) return -1;
  const int result = stacks_->UpdateRecord(uint64_t(stack->internalStackId), stackRow_);
  if (result == 0) stacks_->Flush();
  return result;
}

void CSessionTrcFileIO::FinishStackWriting() {
  std::lock_guard<std::mutex> lock(stackLock_);
  stacks_->CloseWriter();
}

int CSessionTrcFileIO::GetStackNo() {
  std::lock_guard<std::mutex> lock(stackLock_);
  return int(std::min<uint64_t>(stacks_->GetTotalRecordNo(), INT32_MAX));
}

_SStackInfo* CSessionTrcFileIO::GetStackById(int id) {
  if (id < 0) return nullptr;
  std::lock_guard<std::mutex> lock(stackLock_);
  std::vector<CAppRecordColumn*>* row = nullptr;
  if (stacks_->ReadRecord(uint64_t(id), row) != 0 || !row || row->size() != kStackColumnCount) return nullptr;
  const std::vector<CAppRecordColumn*>& r = *row;
  if (!IsColumn(r[kChannelId], APP_RECORD_DATA_UINT16) ||
      !IsColumn(r[kInternalStackId], APP_RECORD_DATA_UINT16) ||
      !IsColumn(r[kStackContent], APP_RECORD_DATA_BLOB) ||
      !IsColumn(r[kStackContentType], APP_RECORD_DATA_UINT16))
    return nullptr;
  const uint8_t* content = r[kStackContent]->GetData();
  // Handed out as a NUL-terminated text: the terminator must lie inside the stored bytes.
  if (!content || !std::memchr(content, 0, r[kStackContent]->getLen())) return nullptr;
  stackInfo_.internalStackId = id;
  stackInfo_.channelId = r[kChannelId]->GetValue().u16;
  stackInfo_.contentType = r[kStackContentType]->GetValue().u16;
  stackInfo_.content = reinterpret_cast<char*>(const_cast<uint8_t*>(content));
  return &stackInfo_;
}
