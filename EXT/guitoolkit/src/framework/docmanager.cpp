/*
 * Chooses the document template that opens a file and passes save, close and count requests on to
 * all templates. Every template rates the path, and the best rating decides.
 */
#include "guitoolkit/docmanager.h"

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"

CDocManager::CDocManager() = default;

CDocManager::~CDocManager() = default;

void CDocManager::AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate) {
  m_templates.push_back(std::move(docTemplate));
}

CDocument* CDocManager::OpenDocumentFile(const QString& path) {
  if (path.isEmpty()) return nullptr;
  QString normal = gui::NormalPath(path);
  CDocTemplate* best = nullptr;
  CDocument* open = nullptr;
  auto bestConfidence = CDocTemplate::noAttempt;
  for (const auto& docTemplate : m_templates) {
    CDocument* match = nullptr;
    auto confidence = docTemplate->MatchDocType(normal, match);
    // Strictly greater, so of templates with equal ratings the one added first wins. The match is
    // taken along with the rating, so both come from the same template.
    if (confidence > bestConfidence) {
      bestConfidence = confidence;
      best = docTemplate.get();
      open = match;
    }
  }
  if (open) {
    // A file that is already open is not loaded again; its first frame is brought forward instead.
    auto frames = open->GetFrames();
    if (!frames.empty()) frames.front()->ActivateFrame();
    return open;
  }
  return best ? best->OpenDocumentFile(normal) : nullptr;
}

CDocument* CDocManager::OnFileNew() {
  CDocTemplate* first = GetFirstDocTemplate();
  return first ? first->OpenDocumentFile(QString()) : nullptr;
}

bool CDocManager::SaveAllModified() {
  // Stops at the first refusal; documents saved before it stay saved.
  for (const auto& docTemplate : m_templates)
    if (!docTemplate->SaveAllModified()) return false;
  return true;
}

void CDocManager::CloseAllDocuments() {
  for (const auto& docTemplate : m_templates) docTemplate->CloseAllDocuments();
}

size_t CDocManager::GetOpenDocumentCount() const {
  size_t count = 0;
  for (const auto& docTemplate : m_templates) count += docTemplate->GetDocuments().size();
  return count;
}
