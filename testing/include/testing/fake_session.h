/*
 * Stands in for a session by keeping its state in public fields: setters store into them, getters
 * read them back, and a test may write them directly. Start, Stop and the replay calls change
 * nothing, so the state moves only when a test or the tested code sets it. Nothing is locked.
 */
#pragma once

#include <list>
#include <string>
#include <vector>

#include "Nucleus/session.h"

namespace testing_support {

/// A session whose every operation does nothing harmful: getters give NULL or empty values,
/// actions return 0. Tests override what they need or set the public fields.
class FakeSession : public SessionInterface {
 public:
  virtual ~FakeSession() = default;

  _EJEX_RUN_MODE runMode = RUN_MODE_OPEN;
  std::string sessionDir;
  std::string sessionFileName;
  std::string pendingViewName;
  int state = SESSION_STATE_NOT_STARTED;
  HWND window = nullptr;
  void* currentItem = nullptr;
  bool stkModified = false;
  // These pointers, like those in stacks, are borrowed: the session deletes none of them, so the
  // test keeps the objects alive while the session is in use.
  CMsgMgrInterface* msgMgr = nullptr;
  CTrcFileReaderInterface* trcReader = nullptr;
  CTrcFileWriterInterface* trcWriter = nullptr;
  IJex_Filter* filterSet = nullptr;
  std::vector<CStk*> stacks;
  StkIdMap stkIdMap;
  AppGuiList appGuiList;

  int Init(HWND w) override {
    window = w;
    return 0;
  }
  int CloseTrcFile() override { return 0; }
  _EJEX_RUN_MODE GetRunMode() override { return runMode; }
  // The pointer leads into the field's own buffer, so assigning to sessionDir afterwards can
  // invalidate it; the file name and pending view name behave alike.
  const char* GetSessionDir() override { return sessionDir.c_str(); }
  CTrcFileReaderInterface* GetTrcFileReader() override { return trcReader; }
  CTrcFileWriterInterface* GetTrcFileWriter() override { return trcWriter; }
  int GetState() override { return state; }
  // Adds bits and returns the whole new state, with ClearState as its opposite: from 1,
  // SetState(4) gives 5, and ClearState(1) then gives 4.
  int SetState(int bits) override { return state |= bits; }
  int ClearState(int bits) override { return state &= ~bits; }
  CDecViewBuilder* GetDecViewBuilder() override { return nullptr; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  SessionFileInterface* GetSessionFile() override { return nullptr; }
  const char* GetSessionFileName() override { return sessionFileName.c_str(); }
  CMsgMgrInterface* GetMsgMgr() override { return msgMgr; }
  int CreateResFile(std::string&, const std::string&, int) override { return 0; }
  CTrcFileReaderInterface* GetResFileReader(const char*) override { return nullptr; }
  CDecViewBuilder* GetResFileViewBuilder(const char*) override { return nullptr; }
  IJexPipeLineController* CreatePipeLine(int, HWND) override { return nullptr; }
  IJex_Filter* GetFilter() override { return filterSet; }
  int ReplaceStk(unsigned long, const char*) override { return 0; }
  void SetStkModified(bool modified) override { stkModified = modified; }
  bool IsStkModified() override { return stkModified; }
  // Reports success but leaves stkModified alone, so IsStkModified answers as before the save.
  bool SaveStks() override { return true; }
  int StartReplay() override { return 0; }
  int StopReplay() override { return 0; }
  int GetDiskUsage(uint64_t* a, uint64_t* b, uint64_t* c) override {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    return 0;
  }
  int SetPendingViewName(const char* name) override {
    // A null name is stored as an empty string, since a std::string cannot be assigned from a null
    // pointer.
    pendingViewName = name ? name : "";
    return 0;
  }
  const char* GetPendingViewName() override { return pendingViewName.c_str(); }
  HWND GetHwnd() override { return window; }
  int CloseResFile(const std::string&) override { return 0; }
  ICallIO* GetCallIO() override { return nullptr; }
  int GetAppGuiList(AppGuiList*& out) override {
    // Hands out the address of the field itself, so a caller's changes show in the session and the
    // pointer ends with it; GetStkList and GetStkIdMap do the same.
    out = &appGuiList;
    return 0;
  }
  int SetCurrentItem(void* item) override {
    currentItem = item;
    return 0;
  }
  void* GetCurrentItem() override { return currentItem; }
  IJexPipeLineController* GetPipeLineController() override { return nullptr; }
  int AddStk(unsigned long, const std::string&) override { return 0; }
  int RemoveStk(unsigned long) override { return 0; }
  int GetStkList(std::vector<CStk*>*& out) override {
    out = &stacks;
    return 0;
  }
  int GetStkIdMap(StkIdMap*& out) override {
    out = &stkIdMap;
    return 0;
  }
  // Clearing matters when the caller reuses a list, whose old entries would otherwise pass for
  // result files of this session.
  void GetResFileList(std::list<std::string>& out) override { out.clear(); }
  int GetResFileGuiType(std::string) override { return 1; }
  IKpiIO* GetKpiIO() override { return nullptr; }
  void SetRunMode(_EJEX_RUN_MODE mode) override { runMode = mode; }
};

}  // namespace testing_support
