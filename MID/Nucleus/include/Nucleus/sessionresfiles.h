#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/export.h"

class CDecViewBuilder;
class CResultTrcFileReader;
class CTrcFileReaderInterface;
class SessionInterface;

/// The result files a session registers, each with a reader and a view builder of its own, and
/// the disk usage of the session's files. The session owns one and forwards its operations. Used
/// on the GUI thread.
class TALVEX_EXPORT CSessionResFiles final {
 public:
  /// Result files of the session (not owned), named after its document path and kept in its
  /// directory.
  explicit CSessionResFiles(SessionInterface* session);
  ~CSessionResFiles();
  CSessionResFiles(const CSessionResFiles&) = delete;
  CSessionResFiles& operator=(const CSessionResFiles&) = delete;

  /// With an empty extension registers the existing file name (else -1); otherwise generates
  /// "<document>_res_<nnnn>.<extension>" into name from the next number whose name is neither
  /// registered nor on disk. 0, or -1 when the reader or the view builder cannot be made.
  int CreateResFile(std::string& name, const std::string& extension, int guiType);
  /// The file's reader, opened on the file again; NULL when unknown or the file cannot be opened.
  CTrcFileReaderInterface* GetResFileReader(const char* name);
  /// The file's view builder; NULL when unknown.
  CDecViewBuilder* GetResFileViewBuilder(const char* name);
  /// The gui type given when the file was registered; 1 when unknown.
  int GetResFileGuiType(const std::string& name) const;
  /// Appends the registered names in creation order.
  void GetResFileList(std::list<std::string>& out) const;
  /// Forgets the file; deletes it from disk only when it is a name this session generates, in
  /// the session directory (a link is removed, never followed). 0, or -1 when unknown.
  int CloseResFile(const std::string& name);
  /// Sizes of the trace ("JEX_TRC_*.rcd"), the capture files ("*.kcap", plus what the capture
  /// manager still buffers while the session runs) and the other record files ("*.rcd") in the
  /// session directory. 0.
  int GetDiskUsage(uint64_t* traceBytes, uint64_t* captureBytes, uint64_t* otherRecordBytes);

 private:
  struct Record {
    CResultTrcFileReader* reader = nullptr;
    CDecViewBuilder* viewBuilder = nullptr;
    int guiType = 1;
  };
  static void Free(Record& record);
  bool IsGeneratedName(const std::string& name) const;

  SessionInterface* m_session;
  std::map<std::string, Record> m_files;
  std::list<std::string> m_names;  // creation order
  int m_counter = 0;
};
