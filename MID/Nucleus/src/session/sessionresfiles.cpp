#include "Nucleus/sessionresfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "Nucleus/capturemanager.h"
#include "Nucleus/session.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/resultfile.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& name) {
  struct stat st {};
  return lstat(name.c_str(), &st) == 0;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

}  // namespace

CSessionResFiles::CSessionResFiles(SessionInterface* session) : m_session(session) {}

CSessionResFiles::~CSessionResFiles() {
  for (auto& [name, record] : m_files) Free(record);
}

void CSessionResFiles::Free(Record& record) {
  if (record.viewBuilder) record.viewBuilder->DeleteInstance();
  if (record.reader) record.reader->Delete();
  record = {};
}

int CSessionResFiles::CreateResFile(std::string& name, const std::string& extension, int guiType) {
  if (extension.empty()) {
    if (!Exists(name) || m_files.count(name) != 0) return -1;
  } else {
    // A generated name never replaces a file: numbers whose name is taken are skipped.
    const std::string document = m_session->GetSessionFileName();
    std::string candidate;
    do {
      char number[16];
      std::snprintf(number, sizeof number, "%.4d", m_counter++);
      candidate = document + "_res_" + number + "." + extension;
    } while (m_files.count(candidate) != 0 || Exists(candidate));
    name = candidate;
  }
  Record record;
  record.guiType = guiType;
  record.reader = CResultTrcFileReader::CreateInstance(m_session);
  if (record.reader)
    record.viewBuilder = CDecViewBuilder::CreateInstance(
        m_session, record.reader, CDecViewBuilder::kSessionTreeNodes, CDecViewBuilder::kSessionTreeTextBytes,
        CDecViewBuilder::kSessionRowBytes);
  if (!record.reader || !record.viewBuilder) {
    Free(record);
    return -1;
  }
  m_files.emplace(name, record);
  m_names.push_back(name);
  return 0;
}

CTrcFileReaderInterface* CSessionResFiles::GetResFileReader(const char* name) {
  if (!name) return nullptr;
  auto it = m_files.find(name);
  if (it == m_files.end() || it->second.reader->OpenFile(m_session, name) != 0) return nullptr;
  return it->second.reader;
}

CDecViewBuilder* CSessionResFiles::GetResFileViewBuilder(const char* name) {
  if (!name) return nullptr;
  auto it = m_files.find(name);
  return it == m_files.end() ? nullptr : it->second.viewBuilder;
}

int CSessionResFiles::GetResFileGuiType(const std::string& name) const {
  auto it = m_files.find(name);
  return it == m_files.end() ? 1 : it->second.guiType;
}

void CSessionResFiles::GetResFileList(std::list<std::string>& out) const {
  out.insert(out.end(), m_names.begin(), m_names.end());
}

bool CSessionResFiles::IsGeneratedName(const std::string& name) const {
  // "<document>_res_<at least four digits>.<extension>", directly in the session directory.
  const std::string prefix = std::string(m_session->GetSessionFileName()) + "_res_";
  if (name.compare(0, prefix.size(), prefix) != 0) return false;
  size_t i = prefix.size();
  const size_t digits = i;
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  if (i - digits < 4 || i >= name.size() || name[i] != '.' || i + 1 == name.size()) return false;
  if (name.find('/', i) != std::string::npos) return false;
  fs::path dir = fs::path(m_session->GetSessionDir()).lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  return fs::path(name).parent_path().lexically_normal() == dir;
}

int CSessionResFiles::CloseResFile(const std::string& name) {
  auto it = m_files.find(name);
  if (it == m_files.end()) return -1;
  Free(it->second);
  m_files.erase(it);
  for (auto n = m_names.begin(); n != m_names.end(); ++n)
    if (*n == name) {
      m_names.erase(n);
      break;
    }
  // A document can list any path: only a file of this session's naming, in its directory, is
  // deleted, and a link there is removed itself rather than followed.
  if (IsGeneratedName(name)) {
    const int dir = open(m_session->GetSessionDir(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      unlinkat(dir, fs::path(name).filename().c_str(), 0);
      close(dir);
    }
  }
  return 0;
}

int CSessionResFiles::GetDiskUsage(uint64_t* traceBytes, uint64_t* captureBytes, uint64_t* otherRecordBytes) {
  uint64_t trace = 0;
  uint64_t capture = 0;
  uint64_t records = 0;
  std::error_code ec;
  for (fs::directory_iterator it(m_session->GetSessionDir(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code statError;
    if (it->is_symlink(statError) || !it->is_regular_file(statError)) continue;
    const uint64_t size = it->file_size(statError);
    if (statError) continue;
    const std::string file = it->path().filename().string();
    if (EndsWith(file, ".kcap")) capture += size;
    if (EndsWith(file, ".rcd")) {
      records += size;
      if (file.compare(0, 8, "JEX_TRC_") == 0) trace += size;
    }
  }
  if (m_session->GetState() & SESSION_STATE_RUNNING)
    capture += uint64_t(std::max(0, CCaptureManager::instance()->GetBufferedDataSize()));
  if (traceBytes) *traceBytes = trace;
  if (captureBytes) *captureBytes = capture;
  if (otherRecordBytes) *otherRecordBytes = records - trace;
  return 0;
}
