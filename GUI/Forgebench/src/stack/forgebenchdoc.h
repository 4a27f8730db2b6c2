#pragma once

#include <QString>
#include <memory>

#include "guitoolkit/document.h"
#include "platform/export.h"

class CDirManager;
class CProtocolManager;
class CStkEditor;
class CStkManager;

/// The catalogues stack documents work with: the process-wide ones unless a test sets its own
/// (they must outlive the documents).
struct SForgebenchCatalogues {
  CDirManager* dirs = nullptr;
  CProtocolManager* protocols = nullptr;
  CStkManager* stacks = nullptr;
};
TALVEX_EXPORT void SetForgebenchCatalogues(const SForgebenchCatalogues& catalogues);
TALVEX_EXPORT SForgebenchCatalogues GetForgebenchCatalogues();

/// The default stack of a new document: Ethernet, IP with reassembly, UDP and TCP, one line.
TALVEX_EXPORT extern const char kDefaultStack[];

/// A protocol-stack document: the stack editor (its window lives in the view) over the stack
/// file. A new document is at once the file "Untitled.stk" in the stack folder; every write makes
/// the stack catalogue load the stack again.
class TALVEX_EXPORT CForgebenchDoc : public CDocument {
 public:
  CForgebenchDoc();
  ~CForgebenchDoc() override;

  /// Writes the default stack to "Untitled.stk" in the stack folder and reads it; false, after
  /// "Failed to create temp file: %s!", when the file cannot be written.
  bool OnNewDocument() override;
  bool OnOpenDocument(const QString& path) override;
  /// The first title is "Untitled.stk"; later "Untitled.stk" keeps another title; ".stk" is
  /// appended to a title that does not end with it (case ignored).
  void SetTitle(const QString& title) override;
  /// Asked before the document closes: a modified stack asks to be saved.
  bool SaveModified() override;
  /// File > Save: an untitled stack asks for a file (and whether to overwrite one).
  bool Save();

  CStkEditor* GetStkEditor() const { return m_editor.get(); }

 private:
  /// Writes the stack to the document's file and reloads it in the catalogue; false, after
  /// saying so, when the write failed (the stack stays modified).
  bool WriteStack();
  bool IsUntitled() const;
  QString AskForFile();

  std::unique_ptr<CStkEditor> m_editor;
  bool m_firstTitle = true;
};
