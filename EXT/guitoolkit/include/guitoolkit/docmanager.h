#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/export.h"

class CDocTemplate;
class CDocument;

/// The document templates of the application, in the order they were added.
class TALVEX_EXPORT CDocManager {
 public:
  CDocManager();
  ~CDocManager();
  CDocManager(const CDocManager&) = delete;
  CDocManager& operator=(const CDocManager&) = delete;

  void AddDocTemplate(std::unique_ptr<CDocTemplate> docTemplate);
  const std::vector<std::unique_ptr<CDocTemplate>>& GetTemplates() const { return m_templates; }
  CDocTemplate* GetFirstDocTemplate() const { return m_templates.empty() ? nullptr : m_templates[0].get(); }

  /// Opens path: a document that has it open already is activated and returned; otherwise the
  /// template that fits the file best opens it (the first of equally good ones). NULL on failure.
  CDocument* OpenDocumentFile(const QString& path);
  /// A new unnamed document of the first template.
  CDocument* OnFileNew();
  bool SaveAllModified();
  void CloseAllDocuments();
  size_t GetOpenDocumentCount() const;

 private:
  std::vector<std::unique_ptr<CDocTemplate>> m_templates;
};
