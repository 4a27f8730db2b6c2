/*
 * Writes program files and keeps the last one read in content_. The pointer given out by ReadFile
 * and GetDinInputInfo points into content_, so it ends with FreeDinInput or the next read that
 * gets as far as opening its file. FetchFileHeader decodes only the header into fetched_, apart
 * from content_, and sets the path that ReLoad reads.
 */
#include "dissector/dinfile.h"

#include <new>

#include "din_program.h"
#include "file_headers.h"
#include "file_io.h"

using dissector_detail::DinProgram;
using dissector_detail::FileRead;

CDinFile* CDinFile::CreateInstance() { return new (std::nothrow) CDinFile(); }

void CDinFile::Delete() { delete this; }

CDinFile::CDinFile() = default;

CDinFile::~CDinFile() = default;

void CDinFile::FreeDinInput() { content_.reset(); }

int CDinFile::WriteFile(const char* path, _DinInputInfo* info) {
  if (!path || !info || !dissector_detail::CanEncodeProgram(*info)) return -1;
  try {
    std::vector<uint8_t> bytes = dissector_detail::EncodeProgram(*info);
    return dissector_detail::WriteFileBytes(path, bytes) ? 0 : -1;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int CDinFile::ReadFile(const char* path, _DinInputInfo*& out) {
  out = nullptr;
  try {
    std::vector<uint8_t> bytes;
    if (dissector_detail::ReadFileBytes(path, bytes) == FileRead::kCannotOpen) return -1;
    // The old program is freed before parsing, so a malformed file leaves none loaded, while a
    // file that cannot be opened keeps the old one.
    FreeDinInput();
    std::unique_ptr<DinProgram> prog = dissector_detail::ParseProgram(bytes);
    if (!prog) return -1;
    content_ = std::move(prog);
    out = &content_->info;
    return 0;
  } catch (const std::bad_alloc&) {
    FreeDinInput();
    return -1;
  }
}

int CDinFile::FetchFileHeader(const char* path, _DIN_FILE_HDR_Struct*& out) {
  out = nullptr;
  if (!path) return -1;
  try {
    if (path_.c_str() != path) path_ = path;
    std::vector<uint8_t> bytes;
    if (dissector_detail::ReadFileBytes(path, bytes, DIN_HEADER_BLOCK_SIZE) != FileRead::kOk) return -1;
    _DIN_FILE_HDR_Struct header;
    if (!dissector_detail::DecodeDinHeaderBlock(bytes, header)) return -1;
    // Copied into a member so that out outlives the call; the next successful fetch overwrites it.
    fetched_ = header;
    out = &fetched_;
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int CDinFile::ReLoad() {
  if (path_.empty()) return -1;
  _DinInputInfo* info;
  return ReadFile(path_.c_str(), info);
}

_DinInputInfo* CDinFile::GetDinInputInfo() { return content_ ? &content_->info : nullptr; }
