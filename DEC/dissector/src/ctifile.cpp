/*
 * Loads a catalogue file into memory and answers lookups on it by node id, by name and by value.
 * ReadFile decodes the header block, parses the entries against it and only then stores both; the
 * lookups work on content_ and give their empty answer while it is null. FetchFileHeader decodes
 * the header block alone into header_ and leaves content_ as it is. Both readers remember their
 * path in path_, which ReLoad reads again.
 */
#include "dissector/ctifile.h"

#include <new>
#include <string>
#include <string_view>

#include "cti_catalogue.h"
#include "file_headers.h"
#include "file_io.h"
#include "platform/notifier.h"

using dissector_detail::CtiCatalogue;
using dissector_detail::FileRead;

CCtiFile* CCtiFile::CreateInstance() { return new (std::nothrow) CCtiFile(); }

void CCtiFile::Delete() { delete this; }

CCtiFile::CCtiFile() = default;

CCtiFile::~CCtiFile() = default;

namespace {

FileRead ReadOrReport(const char* path, std::vector<uint8_t>& bytes, size_t limit) {
  FileRead r = dissector_detail::ReadFileBytes(path, bytes, limit);
  if (r == FileRead::kCannotOpen)
    notifier::Show((std::string("Can't open file: ") + (path ? path : "(null)")).c_str());
  return r;
}

}  // namespace

bool CCtiFile::ReadFile(const char* path) {
  try {
    std::vector<uint8_t> bytes;
    if (ReadOrReport(path, bytes, SIZE_MAX) == FileRead::kCannotOpen) return false;
    // The pointer comparison covers ReLoad, which passes path_'s own buffer. From here on the old
    // catalogue is dropped, so a file that opens but does not parse leaves none loaded, while one
    // that cannot be opened leaves the old one in place.
    if (path_.c_str() != path) path_ = path;
    content_.reset();

    _CTI_FILE_HDR_Struct header;
    if (!dissector_detail::DecodeCtiHeaderBlock(bytes, header)) return false;
    std::unique_ptr<CtiCatalogue> cat = dissector_detail::ParseCtiEntries(bytes, header);
    if (!cat) return false;
    header_ = header;
    content_ = std::move(cat);
    return true;
  } catch (const std::bad_alloc&) {
    content_.reset();
    return false;
  }
}

bool CCtiFile::WriteFile(const char* path, _CtiInputInfo* info) {
  if (!path || !info || !info->header) return false;
  try {
    std::vector<uint8_t> bytes = dissector_detail::EncodeCatalogue(*info);
    return dissector_detail::WriteFileBytes(path, bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The return value is 0 even without a catalogue; that case shows only as a null out.
int CCtiFile::GetRootNodeInfo(_CtiNodeInfo*& out) {
  out = content_ ? content_->root : nullptr;
  return 0;
}

void CCtiFile::dump(std::ostream&) {}

int CCtiFile::FetchFileHeader(const char* path, _CTI_FILE_HDR_Struct*& out) {
  out = nullptr;
  try {
    std::vector<uint8_t> bytes;
    if (path && path_.c_str() != path) path_ = path;
    // Anything but kOk fails here, whereas ReadFile stops only on kCannotOpen and leaves the rest
    // to the decoder. The path is already stored, so ReLoad uses it even after a failed fetch.
    if (ReadOrReport(path, bytes, CTI_HEADER_BLOCK_SIZE) != FileRead::kOk) return -1;
    _CTI_FILE_HDR_Struct header;
    if (!dissector_detail::DecodeCtiHeaderBlock(bytes, header)) return -1;
    header_ = header;
    out = &header_;
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

bool CCtiFile::ReLoad() {
  if (path_.empty()) return false;
  return ReadFile(path_.c_str());
}

_CtiNodeInfo* CCtiFile::FindNodeByID(uint32_t id) const {
  // The id is the position in the index: with 5 entries, ids 0 to 4 are looked up and 5 gives
  // null.
  if (!content_ || id >= content_->index.size()) return nullptr;
  return content_->index[id];
}

uint32_t CCtiFile::GetIeIdByIdentifier(const char* name) const {
  if (!content_ || !name) return 0xFFFFFFFF;
  auto it = content_->names.find(std::string_view(name));
  return it == content_->names.end() ? 0xFFFFFFFF : it->second->id;
}

const char* CCtiFile::FindComments(uint32_t nodeId, int32_t value) const {
  const _CtiNodeInfo* node = FindNodeByID(nodeId);
  // Only node types above CTI_NODE_COMPOUND are searched. A matching sub-member without comments
  // is passed over, so a later one with the same value can still answer. The value is compared as
  // unsigned bits: -1 matches 0xFFFFFFFF.
  if (!node || node->nodeType <= CTI_NODE_COMPOUND || !node->subMembers) return nullptr;
  for (uint32_t i = 0; i < node->subMemberCount; ++i) {
    const _CtiNodeInfo& sub = node->subMembers[i];
    if (sub.value == uint32_t(value) && sub.comments) return sub.comments;
  }
  return nullptr;
}

const std::vector<_CtiNodeInfo*>* CCtiFile::GetMsgTypeCtiNode() const {
  if (!content_ || content_->messageTypes.empty()) return nullptr;
  return &content_->messageTypes;
}
