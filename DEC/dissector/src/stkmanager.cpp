/*
 * Keeps the current CStk for each name in a cache and hands out plain pointers to it. Construction
 * lists the stack folder and enters each file name with an empty slot; a stack is read only when
 * Lookup first needs it, with m_lock held. Stacks returned by Lookup stay owned by the manager,
 * while CreateStkInstanceByName bypasses the cache and leaves ownership with its caller.
 */
#include "dissector/stkmanager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stk.h"

void CStkManager::StkRelease::operator()(CStk* stack) const { stack->DeleteInstance(); }

CStkManager* CStkManager::CreateInstance() {
  // The directories and the protocol catalogue are made first, so that they are destroyed after
  // the stacks that refer to them.
  static CStkManager instance(CDirManager::CreateInstance(), CProtocolManager::CreateInstance());
  return &instance;
}

CStkManager::CStkManager(CDirManager* dirs, CProtocolManager* protocols)
    : m_pDirManager(dirs), m_pProtocolManager(protocols) {
  Init();
}

CStkManager::~CStkManager() = default;

// Clearing the cache destroys the stacks in it, so pointers handed out before would dangle. A
// folder that cannot be listed is no error: names and cache stay empty and the result is still 0.
int CStkManager::Init() {
  m_names.clear();
  m_cache.clear();
  std::vector<std::string> found;
  std::error_code ec;
  std::filesystem::directory_iterator it(m_pDirManager->GetStkDir(), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    // Something must precede the suffix: "a.stk" has 5 characters and is kept, a bare ".stk" has 4
    // and is skipped.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".stk") == 0) found.push_back(std::move(name));
  }
  std::sort(found.begin(), found.end());
  for (std::string& name : found) {
    m_cache.emplace(name, nullptr);
    m_names.push_back(std::move(name));
  }
  return 0;
}

int CStkManager::GetAllStk(std::list<std::string>*& out) {
  out = &m_names;
  return 0;
}

namespace {

// Whether path lies below folder, judged on the absolute paths' text with "." and ".." resolved.
bool Inside(const std::string& path, const char* folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path candidate = fs::absolute(path, ec);
  if (ec) return false;
  const fs::path base = fs::absolute(folder, ec);
  if (ec) return false;
  // With base /d/stk, /d/stk/a.stk gives "a.stk" and counts as inside, while /d/x gives "../x" and
  // does not.
  const fs::path relative = candidate.lexically_normal().lexically_relative(base.lexically_normal());
  return !relative.empty() && relative != "." && *relative.begin() != "..";
}

}  // namespace

bool CStkManager::InsideStackFolders(const std::string& path) const {
  return Inside(path, m_pDirManager->GetStkDir()) || Inside(path, m_pDirManager->GetTmpStkDir());
}

CStkManager::StkPtr CStkManager::LoadFromForms(const char* name, bool foldersOnly) {
  StkPtr stack(CStk::CreateInstance(m_pDirManager, m_pProtocolManager));
  if (!stack) return nullptr;
  const std::string forms[] = {
      std::string(m_pDirManager->GetStkDir()) + name,
      name,
      std::string(m_pDirManager->GetTmpStkDir()) + name,
  };
  for (const std::string& form : forms) {
    // The stack tries the form below the folders and as it stands, so a form inside the folders
    // reads nothing outside them.
    if (foldersOnly && !InsideStackFolders(form)) continue;
    if (stack->LoadStk(form.c_str()) == 0) return stack;
  }
  return nullptr;
}

CStk* CStkManager::GetStkByName(const char* name, bool reload) { return Lookup(name, reload, false); }

CStk* CStkManager::GetStoredStkByName(const char* name) { return Lookup(name, false, true); }

CStk* CStkManager::Lookup(const char* name, bool reload, bool foldersOnly) {
  if (!name) return nullptr;
  // Held during the load too, so it stays valid and two callers cannot load the same name at once.
  // The mutex is not recursive, so nothing called from here may enter Lookup again.
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_cache.find(name);
  if (it != m_cache.end() && it->second && !reload) {
    // An unrestricted call may have cached a stack from elsewhere, so the held stack's own name is
    // checked.
    if (foldersOnly && !InsideStackFolders(it->second->GetStkName())) return nullptr;
    return it->second.get();
  }

  StkPtr stack = LoadFromForms(name, foldersOnly);
  // A failed reload leaves the cached stack in place, though the caller gets null.
  if (!stack) return nullptr;
  CStk* result = stack.get();
  if (it == m_cache.end()) {
    m_cache.emplace(name, std::move(stack));
  } else {
    // Sessions and editors may still hold the instance a reload replaces.
    if (it->second) m_replaced.push_back(std::move(it->second));
    it->second = std::move(stack);
  }
  return result;
}

CStk* CStkManager::CreateStkInstanceByName(const char* name) {
  if (!name) return nullptr;
  StkPtr stack(CStk::CreateInstance(m_pDirManager, m_pProtocolManager));
  // Only the name as given is tried, without the folder forms of LoadFromForms.
  if (!stack || stack->LoadStk(name) != 0) return nullptr;
  return stack.release();
}
