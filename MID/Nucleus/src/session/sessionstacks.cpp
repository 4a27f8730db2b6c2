// The session's protocol stacks: the port-to-stack map, the stacks in index order, their records
// in the session trace, and their restore when a saved session opens.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>

#include "Nucleus/winmessages.h"
#include "dissector/dirmanager.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "session/csession.h"

namespace {

// Content types of a stack record: the stack's name, or its file's text.
constexpr int kStackByName = 0;
constexpr int kStackAsText = 1;
// The most of a stack file that is read for its record.
constexpr size_t kMaxStackFileRead = 262143;

bool StartsWith(const std::string& text, const std::string& head) {
  return text.compare(0, head.size(), head) == 0;
}

// Writes the whole text into a new file of that path (never one that exists, never through a
// link); 1 when the name is taken, 0 when written, -1 on a failure.
int WriteNewFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? 1 : -1;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  return ::close(fd) == 0 && done == text.size() ? 0 : -1;
}

}  // namespace

int CSession::AddStk(unsigned long portId, const std::string& stackName) {
  return RegisterStk(portId, CStkManager::CreateInstance()->GetStkByName(stackName.c_str(), false));
}

int CSession::AddStoredStk(unsigned long portId, const std::string& stackName) {
  return RegisterStk(portId, CStkManager::CreateInstance()->GetStoredStkByName(stackName.c_str()));
}

int CSession::RegisterStk(unsigned long portId, CStk* stack) {
  if (!stack) return -1;
  const int index = m_nextStackIndex++;
  m_stkIdMap[portId] = index;
  m_stacks.push_back(stack);
  // A saved session's trace already records its stacks.
  if (m_runMode != RUN_MODE_OPEN && m_runMode != RUN_MODE_RUN_APPS && m_trace) {
    std::string name = stack->GetStkName();
    _SStackInfo record{index, int(portId), kStackByName, name.data()};
    m_trace->WriteStack(&record);
  }
  return 0;
}

int CSession::RemoveStk(unsigned long portId) {
  const auto it = m_stkIdMap.find(portId);
  if (it == m_stkIdMap.end()) return -1;
  const int index = it->second;
  m_stkIdMap.erase(it);
  if (index < 0 || size_t(index) >= m_stacks.size()) return -1;
  m_stacks.erase(m_stacks.begin() + index);
  return 0;
}

int CSession::ReplaceStk(unsigned long portId, const char* stackName) {
  // A port without a stack has nothing to replace: the caller adds one instead.
  const auto it = m_stkIdMap.find(portId);
  if (!stackName || it == m_stkIdMap.end()) return -1;
  const int index = it->second;
  if (index < 0 || size_t(index) >= m_stacks.size()) return -1;
  CStkManager* catalogue = CStkManager::CreateInstance();
  CStk* probe = catalogue->CreateStkInstanceByName(stackName);
  if (!probe) return -1;
  probe->DeleteInstance();
  CStk* stack = catalogue->GetStkByName(stackName, false);
  if (!stack) return -1;
  if (stack == m_stacks[size_t(index)])
    stack->LoadStk(stackName);
  else
    m_stacks[size_t(index)] = stack;

  if (m_viewBuilder) m_viewBuilder->ReloadProtocolStk(unsigned(index), stackName);
  std::list<std::string> names;
  GetResFileList(names);
  for (const std::string& name : names)
    if (CDecViewBuilder* builder = GetResFileViewBuilder(name.c_str()))
      builder->ReloadProtocolStk(unsigned(index), stackName);
  SendMessage(m_window, WM_REFRESH_VIEW, 0, 0);
  m_stkModified = true;
  SaveStks();
  return 0;
}

int CSession::GetStkList(std::vector<CStk*>*& out) {
  out = &m_stacks;
  return 0;
}

int CSession::GetStkIdMap(StkIdMap*& out) {
  out = &m_stkIdMap;
  return 0;
}

bool CSession::ReadStkText(const std::string& name, std::string& text) {
  CDirManager* dirs = CDirManager::CreateInstance();
  const std::string places[] = {name, dirs->GetStkDir() + name, dirs->GetTmpStkDir() + name};
  for (const std::string& place : places) {
    std::ifstream file(place, std::ios::binary);
    if (!file) continue;
    text.assign(kMaxStackFileRead + 1, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(file.gcount()));
    // A text the record cannot hold whole would be stored cut, and restored broken.
    return text.size() <= TRC_STACK_CONTENT_MAX_TEXT && text.find('\0') == std::string::npos;
  }
  return false;
}

bool CSession::SaveStks() {
  if (!m_stkModified) return true;
  if (!m_trace) return false;
  const std::string stackDir = CDirManager::CreateInstance()->GetStkDir();
  for (const auto& [port, index] : m_stkIdMap) {
    if (index < 0 || size_t(index) >= m_stacks.size()) continue;
    const std::string name = m_stacks[size_t(index)]->GetStkName();
    std::string content;
    int type = kStackAsText;
    if (StartsWith(name, stackDir) && !StartsWith(name.substr(stackDir.size()), "tmp/")) {
      content = name.substr(stackDir.size());
      type = kStackByName;
    } else if (!ReadStkText(name, content)) {
      return false;
    }
    _SStackInfo record{index, int(port), type, content.data()};
    if (m_trace->UpdateStack(&record) != 0) return false;
  }
  m_stkModified = false;
  return true;
}

int CSession::RestoreStks() {
  if (!m_trace) return 0;
  // Written-back stacks are named after the document's file name, which holds no folder.
  const std::string document = std::filesystem::path(m_documentPath).filename().string();
  const int count = m_trace->GetStackNo();
  for (int i = 0; i < count; ++i) {
    const _SStackInfo* record = m_trace->GetStackById(i);
    if (!record || !record->content) continue;
    const unsigned long port = unsigned(record->channelId);
    const std::string content = record->content;
    if (record->contentType == kStackByName) {
      AddStoredStk(port, content);
    } else if (record->contentType == kStackAsText) {
      const std::string folder = CDirManager::CreateInstance()->GetTmpStkDir();
      std::string fileName;
      for (unsigned n = 0;; ++n) {
        char name[1100];
        std::snprintf(name, sizeof name, "%s_stk_%.8u.stk", document.c_str(), n);
        fileName = name;
        const int written = WriteNewFile(folder + fileName, content);
        if (written < 0) return -1;
        if (written == 0) break;
        if (n == UINT32_MAX) return -1;
      }
      AddStoredStk(port, fileName);
    }
  }
  return 0;
}
