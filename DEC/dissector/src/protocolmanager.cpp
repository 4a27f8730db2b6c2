/*
 * Builds a catalogue of protocols from two folders and hands out their files and reassembly
 * modules by name. Init runs in the constructor and fills m_entries, first from .cti files,
 * fetching just their headers, then from .so files that yield a reassembly object, so a .so never
 * displaces a .cti entry of the same name. GetCtiFile and GetDinFile do the full read on first
 * request under m_lock, which also guards the grouping by organization. The manager holds the file
 * objects, module handles and reassembly objects until its destructor gives them up.
 */
#include "dissector/protocolmanager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "dissector/dirmanager.h"
#include "dissector/reassemble.h"
#include "platform/dynlib.h"

namespace {

constexpr size_t kNameChars = sizeof(_SProtocolInfo::name) - 1;

// The regular files of folder whose names end with extension, sorted so that which of two files
// reducing to the same name wins does not depend on the file system.
std::vector<std::string> FilesEndingWith(const std::string& folder, std::string_view extension) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list; an error midway ends the loop
  // with the names gathered so far.
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (name.size() >= extension.size() &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The entry name: at most 259 characters of the file name, cut at the first extension.
std::string EntryName(const std::string& fileName, std::string_view extension) {
  std::string name = fileName.substr(0, kNameChars);
  // The first match counts, not the last: "ip.cti" and "ip.cti.cti" both become "ip", and Init
  // keeps the one that sorts first.
  size_t cut = name.find(extension);
  if (cut != std::string::npos) name.resize(cut);
  return name;
}

std::unique_ptr<_SProtocolInfo> NewEntry(const std::string& name) {
  auto entry = std::make_unique<_SProtocolInfo>();
  // The zero fill gives the null pointers and unset loaded flags that the destructor and the
  // getters test. It also terminates the name, as the copy below stops at least one byte short of
  // the field.
  std::memset(entry.get(), 0, sizeof(_SProtocolInfo));
  std::memcpy(entry->name, name.data(), std::min(name.size(), kNameChars));
  return entry;
}

}  // namespace

CProtocolManager* CProtocolManager::CreateInstance() {
  static CProtocolManager instance;
  return &instance;
}

CProtocolManager::CProtocolManager() : CProtocolManager(CDirManager::CreateInstance()) {}

CProtocolManager::CProtocolManager(CDirManager* dirs) : m_pDirManager(dirs) { Init(); }

CProtocolManager::~CProtocolManager() {
  for (auto& [name, entry] : m_entries) {
    if (entry->ctiFile) entry->ctiFile->Delete();
    if (entry->dinFile) entry->dinFile->Delete();
    // The object's code lives in the module, so it has to be released before the module is closed.
    if (entry->reasmObject) entry->reasmObject->Release();
    dynlib::Close(entry->reasmModule);
  }
}

int CProtocolManager::Init() {
  const std::string protocolDir = m_pDirManager->GetProtocolDir();
  for (const std::string& file : FilesEndingWith(protocolDir, ".cti")) {
    std::string name = EntryName(file, ".cti");
    if (m_entries.count(name)) continue;
    CCtiFile* cti = CCtiFile::CreateInstance();
    CDinFile* din = CDinFile::CreateInstance();
    if (!cti || !din) {
      if (cti) cti->Delete();
      if (din) din->Delete();
      continue;
    }
    auto entry = NewEntry(name);
    // Failed fetches leave the header NULL; the entry stays, as the header-less protocol may
    // still be named by a stack, which then fails on its full read.
    _CTI_FILE_HDR_Struct* header = nullptr;
    cti->FetchFileHeader((protocolDir + file).c_str(), header);
    _DIN_FILE_HDR_Struct* dinHeader = nullptr;
    din->FetchFileHeader((protocolDir + name + ".din").c_str(), dinHeader);
    entry->ctiHeader = header;
    entry->ctiFile = cti;
    entry->dinFile = din;
    m_entries.emplace(name, std::move(entry));
  }

  const std::string reasmDir = m_pDirManager->GetReasmDir();
  for (const std::string& file : FilesEndingWith(reasmDir, ".so")) {
    void* library = dynlib::Open(reasmDir + file);
    if (!library) continue;
    auto factory = reinterpret_cast<ReassembleFactory>(dynlib::FindExport(library, kReassembleFactoryName));
    IDecReassemble* object = factory ? factory() : nullptr;
    // A library without the factory export and a factory that returns null end alike: the module
    // is closed and gets no entry.
    if (!object) {
      dynlib::Close(library);
      continue;
    }
    std::string name = EntryName(file, ".so");
    if (m_entries.count(name)) {
      object->Release();
      dynlib::Close(library);
      continue;
    }
    auto entry = NewEntry(name);
    entry->reasmModule = library;
    entry->reasmObject = object;
    m_entries.emplace(name, std::move(entry));
  }
  return 0;
}

_SProtocolInfo* CProtocolManager::Find(const std::string& name) {
  auto it = m_entries.find(name);
  return it == m_entries.end() ? nullptr : it->second.get();
}

int CProtocolManager::GetAllCtiFileHeaderInfo(std::multimap<std::string, _SProtocolInfo*>*& out) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_groupedFilled) {
    for (auto& [name, entry] : m_entries) {
      std::string key;
      if (entry->ctiHeader) {
        char* organization = entry->ctiHeader->organization;
        // The placeholder is written into the header itself, so other readers of ctiHeader see it
        // too. The assert proves that its 15 bytes, terminator included, fit the field.
        if (organization[0] == '\0') {
          static constexpr char kNone[] = "No orgnization";
          static_assert(sizeof kNone <= sizeof entry->ctiHeader->organization);
          std::memcpy(organization, kNone, sizeof kNone);
        }
        // The length is bounded by the field, so an organization that fills it without a
        // terminator is not read past its end.
        key.assign(organization, strnlen(organization, sizeof entry->ctiHeader->organization));
      } else if (entry->reasmModule) {
        key = "Reassemble";
      } else {
        // An entry whose header fetch failed has no group to go in, yet GetCtiFile can still find
        // it by name.
        continue;
      }
      m_grouped.emplace(key, entry.get());
    }
    m_groupedFilled = true;
  }
  // The caller gets the manager's own map, filled on the first call only, and must not free it or
  // the entries it points to.
  out = &m_grouped;
  return 0;
}

CCtiFile* CProtocolManager::GetCtiFile(const std::string& name) {
  // Held across ReLoad, so that two threads asking for one protocol cannot read it twice or see it
  // half loaded.
  std::lock_guard<std::mutex> guard(m_lock);
  _SProtocolInfo* entry = Find(name);
  if (!entry || !entry->ctiFile) return nullptr;
  if (!entry->ctiLoaded) {
    if (m_unreadableCti.count(name)) return nullptr;
    if (!entry->ctiFile->ReLoad()) {
      // A failed read is remembered, so later requests for this name return null without trying
      // the file again.
      m_unreadableCti.insert(name);
      return nullptr;
    }
    entry->ctiLoaded = 1;
  }
  return entry->ctiFile;
}

CDinFile* CProtocolManager::GetDinFile(const std::string& name) {
  std::lock_guard<std::mutex> guard(m_lock);
  _SProtocolInfo* entry = Find(name);
  if (!entry || !entry->dinFile) return nullptr;
  if (!entry->dinLoaded) {
    entry->dinFile->ReLoad();
    entry->dinLoaded = 1;
  }
  return entry->dinFile;
}

void* CProtocolManager::GetReassembleModule(const std::string& name) {
  // Entries never change after the scan, so no lock is needed to look one up.
  _SProtocolInfo* entry = Find(name);
  return entry ? entry->reasmModule : nullptr;
}

void CProtocolManager::KeepBoundReassembleObject(IDecReassemble* object) {
  static std::mutex lock;
  // Deliberately never destroyed: the objects stay reachable until the process ends.
  static auto* kept = new std::vector<IDecReassemble*>();
  std::lock_guard<std::mutex> guard(lock);
  kept->push_back(object);
}
