#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

class CDocument;
class CMDIChildWnd;
class CMDIFrameWnd;
class CView;

/// A kind of document with its frame and view classes and its resource id: string resourceId holds
/// the seven "\n"-separated fields of GetDocString, menu resourceId is shown while one of its
/// frames is active. It keeps its open documents; each opens in a child frame of the main frame.
class TALVEX_EXPORT CDocTemplate {
 public:
  enum DocStringIndex {
    windowTitle,
    docName,
    fileNewName,
    filterName,
    filterExt,
    regFileTypeId,
    regFileTypeName
  };
  /// How well a file fits a template, from worst to best.
  enum Confidence {
    noAttempt,
    maybeAttemptForeign,
    maybeAttemptNative,
    yesAttemptForeign,
    yesAttemptNative,
    yesAlreadyOpen
  };

  using DocumentFactory = std::function<std::unique_ptr<CDocument>()>;
  using FrameFactory = std::function<CMDIChildWnd*()>;  // unparented; the MDI area takes it
  using ViewFactory = std::function<CView*()>;          // unparented; the frame takes it

  CDocTemplate(UINT resourceId, DocumentFactory makeDocument, FrameFactory makeFrame, ViewFactory makeView);
  /// A template of the three classes, each made with its default constructor.
  template <class Document, class Frame, class View>
  static std::unique_ptr<CDocTemplate> Make(UINT resourceId) {
    return std::make_unique<CDocTemplate>(
        resourceId, [] { return std::make_unique<Document>(); }, [] { return new Frame(); },
        [] { return new View(); });
  }
  /// Deletes the documents still open (their frames should be gone).
  virtual ~CDocTemplate();
  CDocTemplate(const CDocTemplate&) = delete;
  CDocTemplate& operator=(const CDocTemplate&) = delete;

  UINT GetResourceId() const { return m_resourceId; }
  /// Field index of string resourceId; false (out empty) when the field is missing or empty.
  bool GetDocString(QString& out, DocStringIndex index) const;

  /// yesAlreadyOpen (match set) when a document of this template has the file open, yesAttemptNative
  /// when the file has the template's extension, else maybeAttemptForeign.
  virtual Confidence MatchDocType(const QString& path, CDocument*& match) const;

  /// Opens path in a new document with its frame and view, or a new unnamed document for an empty
  /// path; makeVisible shows and activates the frame. NULL when the document refuses (nothing stays).
  virtual CDocument* OpenDocumentFile(const QString& path, bool makeVisible = true);

  std::vector<CDocument*> GetDocuments() const;
  /// Offers every modified document for saving; false when one was cancelled or failed.
  bool SaveAllModified();
  /// Closes every document (OnCloseDocument).
  void CloseAllDocuments();

  /// The main frame whose MDI area takes the frames; by default the application's main window.
  void SetMainFrame(CMDIFrameWnd* frame) { m_mainFrame = frame; }
  CMDIFrameWnd* GetMainFrame() const;

 private:
  friend class CDocument;
  /// Deletes document (called by its OnCloseDocument).
  void RemoveDocument(CDocument* document);

  UINT m_resourceId;
  DocumentFactory m_makeDocument;
  FrameFactory m_makeFrame;
  ViewFactory m_makeView;
  std::vector<std::unique_ptr<CDocument>> m_documents;
  CMDIFrameWnd* m_mainFrame = nullptr;
  unsigned m_untitledCount = 0;  // numbers the titles of unnamed documents
};

namespace gui {
/// path as an absolute path without "." and ".." parts (symbolic links kept); empty stays empty.
TALVEX_EXPORT QString NormalPath(const QString& path);
/// True when both name the same file: equal normal paths, or one existing file reached both ways.
TALVEX_EXPORT bool SameFile(const QString& a, const QString& b);
}  // namespace gui
