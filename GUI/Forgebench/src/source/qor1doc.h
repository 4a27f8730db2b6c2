#pragma once

#include <QFont>
#include <string>
#include <vector>

#include "forgebench/filestatus.h"
#include "forgebench/qor1index.h"
#include "guitoolkit/document.h"
#include "platform/export.h"
#include "textpad/ccrystaltextbuffer.h"

/// A QOR.1 source document: its text, its symbol index, its post-build commands (kept only while
/// it is open), the editor font and the watch for changes made outside the editor.
class TALVEX_EXPORT CQor1Doc : public CDocument {
 public:
  /// The text buffer; its modified mark is the document's.
  class TALVEX_EXPORT CQor1TextBuffer : public CCrystalTextBuffer {
   public:
    explicit CQor1TextBuffer(CQor1Doc* document) : m_document(document) {}
    void OnModifiedChanged(bool modified) override { m_document->SetModifiedFlag(modified); }

   private:
    CQor1Doc* m_document;
  };

  CQor1Doc();
  ~CQor1Doc() override;

  /// Resets the index, an empty text with DOS line ends, the title "Untitled.qor".
  bool OnNewDocument() override;
  /// Resets the index and loads the text (line ends detected); false when it cannot be read.
  bool OnOpenDocument(const QString& path) override;
  /// An unmodified document saved to its own file writes nothing; otherwise the text is written
  /// (line ends as read) and the file's status recorded. False when the write failed.
  bool OnSaveDocument(const QString& path) override;
  /// ".qor" is appended to a title that does not end with it (case ignored).
  void SetTitle(const QString& title) override;
  void DeleteContents() override;

  CQor1TextBuffer& GetBuffer() { return m_buffer; }
  CQor1Index& GetIndex() { return m_index; }
  std::vector<std::string>& GetPostBuildCommands() { return m_postBuildCommands; }
  const QFont& GetFont() const { return m_font; }
  COutsideChangeWatch& GetWatch() { return m_watch; }
  /// Records the status of the document's file now (nothing without a file).
  void RecordFileStatus();
  /// Empties the index and reads the file again; false when it cannot be read.
  bool Reload();

 private:
  CQor1Index m_index;  // before the buffer, whose lines leave it as they go
  CQor1TextBuffer m_buffer;
  std::vector<std::string> m_postBuildCommands;
  QFont m_font;
  COutsideChangeWatch m_watch;
};
