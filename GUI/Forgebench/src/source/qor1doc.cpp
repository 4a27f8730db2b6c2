/*
 * Ties a text buffer to a symbol index and to a record of the file's status on disk. The buffer
 * reports the key of a line that goes, and the index drops that line. A new, opened or reloaded
 * text starts from an emptied index, and opening or saving records the status for the
 * outside-change watch.
 */
#include "source/qor1doc.h"

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/fonts.h"

CQor1Doc::CQor1Doc() : m_buffer(this), m_font(gui::LogFont("Courier New", 20, 400)) {
  m_buffer.SetLineGoneHandler([this](int64_t key) { m_index.DropLine(key); });
}

// m_index is declared before m_buffer and so outlives it; with the handler gone, the buffer's end
// no longer calls into the index.
CQor1Doc::~CQor1Doc() { m_buffer.SetLineGoneHandler(nullptr); }

bool CQor1Doc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  m_index.Reset();
  SetTitle(QStringLiteral("Untitled.qor"));
  m_buffer.InitNew(CRLF_STYLE_DOS);
  m_watch.Forget();
  return true;
}

bool CQor1Doc::OnOpenDocument(const QString& path) {
  if (!CDocument::OnOpenDocument(path)) return false;
  m_index.Reset();
  if (!m_buffer.LoadFromFile(path, CRLF_STYLE_AUTOMATIC)) return false;
  m_watch.Forget();
  if (auto status = StatFile(path.toStdString())) m_watch.Record(*status);
  return true;
}

bool CQor1Doc::OnSaveDocument(const QString& path) {
  // The path test keeps Save As working: an unmodified text must still be written to another file.
  if (!IsModified() && !GetPathName().isEmpty() && gui::SameFile(path, GetPathName())) return true;
  if (!m_buffer.SaveToFile(path, CRLF_STYLE_AUTOMATIC, true)) return false;
  if (auto status = StatFile(path.toStdString())) m_watch.Record(*status);
  return true;
}

void CQor1Doc::SetTitle(const QString& title) {
  QString named = title;
  // "A.QOR" stays as it is, while "a.txt" becomes "a.txt.qor".
  if (named.size() <= 3 || named.right(4).toLower() != QLatin1String(".qor")) named += QLatin1String(".qor");
  CDocument::SetTitle(named);
}

void CQor1Doc::DeleteContents() { m_buffer.FreeAll(); }

void CQor1Doc::RecordFileStatus() {
  if (GetPathName().isEmpty()) return;
  if (auto status = StatFile(GetPathName().toStdString())) m_watch.Record(*status);
}

bool CQor1Doc::Reload() {
  m_index.Reset();
  return m_buffer.LoadFromFile(GetPathName(), CRLF_STYLE_AUTOMATIC);
}
