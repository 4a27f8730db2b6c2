#pragma once

#include <QDialog>

#include "guitoolkit/resources.h"
#include "guitoolkit/wnd.h"
#include "platform/export.h"

/// A dialog made from dialog template templateId: the template, looked up along the resource search
/// order when the dialog opens, gives the caption and font; the subclass builds its controls in
/// OnInitDialog (with layouts, never at device pixels). Enter presses the default button, Escape
/// cancels.
class TALVEX_EXPORT CDialog : public QDialog, public CWnd {
  Q_OBJECT

 public:
  explicit CDialog(UINT templateId, QWidget* parent = nullptr);
  ~CDialog() override;

  /// Runs the dialog modally: IDOK, IDCANCEL or the code given to EndDialog; -1 when no module has
  /// the template.
  virtual int DoModal();
  /// Shows the dialog modeless; false when no module has the template.
  bool Create();
  /// Ends the dialog with result.
  void EndDialog(int result);

  UINT GetTemplateId() const { return m_templateId; }
  /// Where the template was found when the dialog last opened (empty before).
  const FoundResource<DialogResource>& GetTemplate() const { return m_template; }

 protected:
  /// Builds the controls; called when the dialog opens, after the caption and font are set. False
  /// gives -1 (nothing shown).
  virtual bool OnInitDialog();
  /// The default button and Enter: EndDialog(IDOK).
  virtual void OnOK();
  /// Escape and the close box: EndDialog(IDCANCEL).
  virtual void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }

 private:
  bool Open();

  UINT m_templateId;
  FoundResource<DialogResource> m_template;
};
