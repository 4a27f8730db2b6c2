#pragma once

#include <QString>
#include <vector>

#include "guitoolkit/cmdtarget.h"
#include "platform/export.h"

class CDocTemplate;
class CMDIChildWnd;
class CView;

/// A document: its file, title, modified flag and views. It is made and kept by its template and
/// deleted by OnCloseDocument. Handles Close (57602), Save (57603) and Save As (57604).
class TALVEX_EXPORT CDocument : public CCmdTarget {
 public:
  CDocument();
  /// Detaches the views still attached.
  ~CDocument() override;

  const QString& GetPathName() const { return m_strPathName; }
  /// Sets the file (as an absolute path) and the title (its file name); adds it to the recent-file
  /// list when addToMRU and an application exists.
  virtual void SetPathName(const QString& path, bool addToMRU = true);
  const QString& GetTitle() const { return m_strTitle; }
  /// Sets the title and the titles of the document's frames.
  virtual void SetTitle(const QString& title);
  bool IsModified() const { return m_bModified; }
  void SetModifiedFlag(bool modified = true) { m_bModified = modified; }

  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  const std::vector<CView*>& GetViews() const { return m_viewList; }
  void AddView(CView* view);
  void RemoveView(CView* view);
  /// Tells every view but sender (OnUpdate).
  void UpdateAllViews(CView* sender, LPARAM hint = 0);
  /// The child frames of the views, in view order, each once.
  std::vector<CMDIChildWnd*> GetFrames() const;

  /// A new, empty document: DeleteContents, not modified; true.
  virtual bool OnNewDocument();
  /// Reads path: by default false for a file that cannot be read, else DeleteContents, not modified,
  /// true. False: the document is discarded.
  virtual bool OnOpenDocument(const QString& path);
  /// Writes path: by default only clears the modified flag; false reports a failure.
  virtual bool OnSaveDocument(const QString& path);
  /// Empties the document's data; by default nothing.
  virtual void DeleteContents();
  /// Closes every frame of the document, empties it and deletes it (this object is gone afterwards).
  virtual void OnCloseDocument();
  /// A modified document asks "Save changes to <title>?" (Yes/No/Cancel): Yes saves (false when
  /// that fails), No goes on, Cancel gives false. An unmodified one gives true.
  virtual bool SaveModified();
  /// True when frame may close: asks SaveModified when frame is the document's last frame.
  virtual bool CanCloseFrame(CMDIChildWnd* frame);

  /// Saves to the document's file, or asks for one when it has none; false on failure or Cancel.
  bool DoFileSave();
  /// Saves to path; an empty path asks for one (Save As). On success with replace the document takes
  /// the path. A failure shows "Failed to save document." and gives false.
  bool DoSave(const QString& path, bool replace = true);

 private:
  friend class CDocTemplate;
  CDocTemplate* m_pDocTemplate = nullptr;
  QString m_strPathName;
  QString m_strTitle;
  bool m_bModified = false;
  std::vector<CView*> m_viewList;
};
