/*
 * Lets the user arrange the message tree columns, and feeds typed characters to the model while it
 * is collecting them. OnInitDialog makes the model with the access code, builds the controls and
 * then installs an event filter on the application, which sees the keys before the controls do.
 */
#include "viewparts/mtviewcolumncfg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>

#include "presenter/decviewbuilder.h"
#include "viewparts/resource_ids.h"

CMtViewColumnCfg::CMtViewColumnCfg(SessionInterface* session, const char* viewName, QWidget* parent)
    : CColumnCfgDlg(IDD_MT_COLUMN_CFG, session, viewName, parent) {}

// Qt ignores the removal of a filter that was not installed, so this also holds for a dialog that
// was never opened.
CMtViewColumnCfg::~CMtViewColumnCfg() { qApp->removeEventFilter(this); }

std::vector<_SMtColumn*> CMtViewColumnCfg::GetColumnList() const {
  return m_model ? m_model->List() : std::vector<_SMtColumn*>{};
}

std::string CMtViewColumnCfg::AccessCode() {
  QSettings settings("Halvorn", "Talvex");
  const std::string code = settings.value(kMtColumnAccessCodeKey).toString().toStdString();
  return MtColumnCfgModel::IsValidAccessCode(code) ? code : MtColumnCfgModel::kDefaultAccessCode;
}

bool CMtViewColumnCfg::OnInitDialog() {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  if (Builder() != nullptr) Builder()->GetMtMoColumnInfoRef(mo, mt);
  m_model =
      std::make_unique<MtColumnCfgModel>(mt != nullptr ? *mt : std::vector<_SMtColumn*>{}, AccessCode());
  BuildControls(IDC_MT_COLUMN_LIST, {{"", 35}, {"Column Name", 220}}, IDC_MT_COLUMN_UP, IDC_MT_COLUMN_DOWN,
                {});
  // The characters typed anywhere in the dialog, before any of its controls sees them.
  qApp->installEventFilter(this);
  return true;
}

bool CMtViewColumnCfg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !m_model || !m_model->Collecting()) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (widget == nullptr || (widget != this && !isAncestorOf(widget))) return false;
  auto* target = qobject_cast<const QWidget*>(m_lastKeyTarget.data());
  // Qt offers an ignored key press to the parent widgets in turn, as the same event. Such a
  // repeat, coming to an ancestor of the last target, is skipped so that one key counts once.
  if (event == m_lastKey && target != nullptr && widget != target && widget->isAncestorOf(target))
    return false;
  m_lastKey = event;
  m_lastKeyTarget = watched;
  const QByteArray typed = static_cast<QKeyEvent*>(event)->text().toLatin1();
  for (char c : typed)
    if (m_model->Type(c)) Refresh();
  return false;
}
