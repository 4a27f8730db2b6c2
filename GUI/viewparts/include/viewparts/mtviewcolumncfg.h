#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "viewparts/columncfgdlg.h"
#include "viewparts/columncfgmodel.h"

/// Control ids of the message-tree column dialog.
constexpr UINT IDC_MT_COLUMN_LIST = 1084, IDC_MT_COLUMN_UP = 1085, IDC_MT_COLUMN_DOWN = 1086;

/// The setting that holds the access code of the hidden mode (QSettings of the program).
constexpr const char* kMtColumnAccessCodeKey = "MtViewColumnCfg/AccessCode";

/// Chooses and orders the message-tree columns (dialog 174). The tree column stays first and
/// shown. Typing the access code as the first characters after the dialog opens also offers the
/// internal columns. After IDOK with IsModified() the caller applies GetColumnList() to the
/// builder.
class TALVEX_EXPORT CMtViewColumnCfg : public CColumnCfgDlg {
  Q_OBJECT

 public:
  CMtViewColumnCfg(SessionInterface* session, const char* viewName, QWidget* parent = nullptr);
  ~CMtViewColumnCfg() override;

  /// The edited copies, in order; they belong to the dialog.
  std::vector<_SMtColumn*> GetColumnList() const;
  /// The access code from the settings; the default when none valid is set.
  static std::string AccessCode();

 protected:
  bool OnInitDialog() override;
  ColumnCfgRows* Rows() const override { return m_model.get(); }
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<MtColumnCfgModel> m_model;
  // A key event that the focus widget ignores travels on to its parents: it counts once.
  const QEvent* m_lastKey = nullptr;
  QPointer<QObject> m_lastKeyTarget;
};
