/*
 * Edits the color rules for protocols: the stack diagram picks a protocol, the form gives its
 * colors, and the list shows the rules held in m_model. WindowProc takes messages for both sides,
 * remembering the protocol picked in the diagram and supplying the list with cell contents. OnAdd
 * and OnDelete change the model and redraw the list, while OnApply has the model apply its rules
 * and then asks the parent to repaint. OnInitDialog can return before it makes the model, so the
 * handlers that need it test it first.
 */
#include "viewparts/mocolorthemecfgdlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>

#include "Nucleus/session.h"
#include "dissector/stk.h"
#include "dissector/stkeditor.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/qtresources.h"
#include "guitoolkit/qtwindowtarget.h"
#include "stackcanvas/diagramentity.h"
#include "viewparts/buttonve.h"
#include "viewparts/colorbox.h"
#include "viewparts/resource_ids.h"
#include "viewparts/stkeditor.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

// A COLORREF keeps red in the lowest byte and blue in the third, so 0xFFDCDC is red 220, green
// 220, blue 255, a light blue, and 0x280A28 is red 40, green 10, blue 40, a dark purple.
constexpr COLORREF kDefaultBackground = 0xFFDCDC;
constexpr COLORREF kDefaultText = 0x280A28;

CButtonVE* Button(const char* caption, UINT id, QWidget* parent) {
  auto* button = new CButtonVE(caption, parent);
  gui::SetControlId(button, int(id));
  return button;
}

}  // namespace

CMOColorThremeCfgDlg::CMOColorThremeCfgDlg(SessionInterface* session, IMOColorConfigInterface* rules,
                                           QWidget* parent)
    : CDialog(IDD_MO_COLOR_THEME, parent), m_pSession(session), m_pRules(rules) {}

CMOColorThremeCfgDlg::~CMOColorThremeCfgDlg() = default;

bool CMOColorThremeCfgDlg::OnInitDialog() {
  // The diagram with its zoom buttons.
  auto* zoomIn = new CButtonVE_Image({}, this);
  auto* zoomOut = new CButtonVE_Image({}, this);
  auto* zoomRecover = new CButtonVE_Image({}, this);
  const std::pair<CButtonVE_Image*, std::pair<UINT, UINT>> zooms[] = {
      {zoomIn, {IDC_THEME_ZOOM_IN, IDB_ZOOM_OUT}},
      {zoomOut, {IDC_THEME_ZOOM_OUT, IDB_ZOOM_IN}},
      {zoomRecover, {IDC_THEME_ZOOM_RECOVER, IDB_ZOOM_RECOVER}}};
  auto* zoomRow = new QHBoxLayout;
  for (const auto& [button, ids] : zooms) {
    gui::SetControlId(button, int(ids.first));
    button->SetImage(gui::LoadBitmap(ids.second));
    // A lambda cannot capture a structured binding before C++20, and the array behind ids is gone
    // by the time of a click, so the id is copied to a local and captured by value.
    const UINT id = ids.first;
    connect(button, &QPushButton::clicked, this, [this, id] { Zoom(int(id)); });
    zoomRow->addWidget(button);
  }
  zoomRow->addStretch(1);
  auto* placeholder = new QWidget(this);
  gui::SetControlId(placeholder, IDC_THEME_STK_PLACEHOLDER);
  placeholder->setMinimumSize(360, 320);
  m_editor = new CStkEditor(nullptr, 0, placeholder);
  auto* placeholderLayout = new QVBoxLayout(placeholder);
  placeholderLayout->setContentsMargins(0, 0, 0, 0);
  placeholderLayout->addWidget(m_editor);
  auto* left = new QVBoxLayout;
  left->addLayout(zoomRow);
  left->addWidget(placeholder, 1);

  // The rule being made and the list of rules.
  m_source = new QComboBox(this);
  gui::SetControlId(m_source, IDC_THEME_SOURCE);
  m_source->addItem("By Protocol");
  m_source->setCurrentIndex(0);
  connect(m_source, &QComboBox::activated, this, [this](int index) { OnSourceChanged(index); });
  m_protocol = new QLineEdit(this);
  gui::SetControlId(m_protocol, IDC_THEME_PROTOCOL);
  m_protocol->setReadOnly(true);
  m_bkColour = new CColorBox(this);
  gui::SetControlId(m_bkColour, IDC_THEME_BK_COLOR);
  m_textColour = new CColorBox(this);
  gui::SetControlId(m_textColour, IDC_THEME_TEXT_COLOR);
  m_bold = new QCheckBox("Text Bolded", this);
  gui::SetControlId(m_bold, IDC_THEME_BOLD);
  m_bold->hide();
  auto* add = Button("Add", IDC_THEME_ADD, this);
  m_delete = Button("Delete", IDC_THEME_DELETE, this);
  m_delete->setEnabled(false);
  auto* apply = Button("Apply", IDC_THEME_APPLY, this);
  auto* ok = Button("OK", IDOK, this);
  auto* cancel = Button("Cancel", IDCANCEL, this);
  ok->setDefault(true);
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(apply, &QPushButton::clicked, this, [this] { OnApply(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  m_list = new CQuickList;  // owned by the dialog once created
  m_list->Create(QRect(), this, IDC_THEME_RULES);
  m_list->setMinimumSize(340, 160);

  auto* form = new QGridLayout;
  form->addWidget(new QLabel("Color Source:", this), 0, 0);
  form->addWidget(m_source, 0, 1);
  form->addWidget(new QLabel("Protocol:", this), 1, 0);
  form->addWidget(m_protocol, 1, 1);
  form->addWidget(new QLabel("Background Color:", this), 2, 0);
  form->addWidget(m_bkColour, 2, 1);
  form->addWidget(new QLabel("Text Color:", this), 3, 0);
  form->addWidget(m_textColour, 3, 1);
  form->addWidget(m_bold, 4, 1);
  auto* ruleButtons = new QHBoxLayout;
  ruleButtons->addStretch(1);
  ruleButtons->addWidget(add);
  ruleButtons->addWidget(m_delete);
  auto* endButtons = new QHBoxLayout;
  endButtons->addStretch(1);
  endButtons->addWidget(apply);
  endButtons->addWidget(ok);
  endButtons->addWidget(cancel);
  auto* right = new QVBoxLayout;
  right->addLayout(form);
  right->addLayout(ruleButtons);
  right->addWidget(m_list, 1);
  right->addLayout(endButtons);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);

  m_editor->SetModified(false);
  m_editor->SetScrollWheelMode(1);
  // The diagram shows the first stack of the session. Without a session, with a failing GetStkList
  // or with an empty list the name stays empty, and ReadStkFile decides what happens.
  std::vector<CStk*>* stacks = nullptr;
  const char* name = "";
  if (m_pSession != nullptr && m_pSession->GetStkList(stacks) == 0 && stacks != nullptr && !stacks->empty() &&
      stacks->front() != nullptr)
    name = stacks->front()->GetStkName();
  // The editor tells what failed; without a stack there is nothing to pick, so no rule is edited.
  if (!m_editor->ReadStkFile(name)) return true;
  m_editor->SetNotifyInterested(this);

  m_list->InsertColumn(0, "Theme Source", Qt::AlignLeft, 160);
  m_list->InsertColumn(1, "Bk Color", Qt::AlignHCenter, 80);
  m_list->InsertColumn(2, "Text Color", Qt::AlignHCenter, 80);
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { m_delete->setEnabled(SelectedRow() >= 0); });
  // The model comes after the early return above, so when the stack cannot be read OnAdd, OnDelete
  // and OnApply return without doing anything.
  m_model = std::make_unique<ColorThemeModel>(m_pRules);
  m_bkColour->SetColor(kDefaultBackground);
  m_textColour->SetColor(kDefaultText);
  Redraw();
  return true;
}

// The list asks for its contents cell by cell, and the answer is written into the structure that
// lParam points to. Column 0 gets text; columns 1 and 2 get a background only, so the text color
// of a rule is also shown as a filled cell.
LRESULT CMOColorThremeCfgDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LIST_GET_ITEM_DATA && m_model) {
    auto* cell = reinterpret_cast<CQuickList::CListItemData*>(lParam);
    if (cell == nullptr || cell->m_item < 0 || size_t(cell->m_item) >= m_model->Entries().size()) return 0;
    const CMOColorCfg& rule = m_model->Entries()[size_t(cell->m_item)].rule;
    if (cell->m_subItem == 0) cell->m_text = ColorThemeModel::SourceText(rule);
    if (cell->m_subItem == 1) cell->m_backColor = rule.backgroundColour;
    if (cell->m_subItem == 2) cell->m_backColor = rule.textColour;
    return 0;
  }
  if (msg == WM_EDITOR_ENTITY_SELECTED) {
    auto* data = reinterpret_cast<const _SDiagramEntityAttachData*>(lParam);
    // Only a selected box that carries data changes the pick. Selecting something else in the
    // diagram keeps the former protocol, which OnAdd will still use.
    if (data != nullptr && data->type == kStkEntityBox && data->data != 0) {
      const auto* node = reinterpret_cast<const StkHlpProtocolNode*>(data->data);
      m_pickedId = node->protocolId;
      m_pickedName = node->name;
      m_protocol->setText(QString::fromStdString(m_pickedName));
    }
    return 0;
  }
  return CDialog::WindowProc(msg, wParam, lParam);
}

void CMOColorThremeCfgDlg::OnSourceChanged(int index) {
  if (index == 0) return;
  gui::prompter().MessageBox(this, "Sorry,only protocol color theme is supported by this version!", QString(),
                             MB_OK | MB_ICONINFORMATION);
  // QComboBox emits activated for choices of the user only, so setting the index here does not
  // call this handler again.
  m_source->setCurrentIndex(0);
}

void CMOColorThremeCfgDlg::OnAdd() {
  if (!m_model) return;
  // A negative m_pickedId means that no protocol has been picked, and it must be ruled out before
  // the cast to uint32_t below, which would turn -1 into 4294967295.
  if (m_pickedId < 0) {
    gui::prompter().MessageBox(this, "Please select one protocol first!", QString(),
                               MB_OK | MB_ICONINFORMATION);
    return;
  }
  CMOColorCfg rule;
  rule.sourceType = MO_COLOR_SOURCE_STACK;
  rule.protocolId = uint32_t(m_pickedId);
  rule.protocolName = m_pickedName;
  rule.ieId = MO_NO_ID;
  rule.backgroundColour = m_bkColour->GetColor();
  rule.textColour = m_textColour->GetColor();
  rule.bold = m_bold->isChecked() ? 1 : 0;
  if (m_model->Add(rule) == ColorThemeModel::AddResult::Duplicate) {
    gui::prompter().MessageBox(this, "The color config of the protocol already exists!", QString(),
                               MB_OK | MB_ICONINFORMATION);
    return;
  }
  Redraw();
}

// The row above the deleted one is selected next: deleting row 3 selects row 2, while deleting row
// 0 selects nothing here. The button is then set from the real selection instead of relying on a
// selection signal.
void CMOColorThremeCfgDlg::OnDelete() {
  const int row = SelectedRow();
  if (!m_model || row < 0 || !m_model->Delete(size_t(row))) return;
  Redraw();
  if (row > 0) m_list->selectRow(row - 1);
  m_delete->setEnabled(SelectedRow() >= 0);
}

void CMOColorThremeCfgDlg::OnApply() {
  // The depth of a protocol is known from the diagram, not from the rules, so the model gets a
  // function to look it up by id. If Apply returns false, neither the parent nor the list is
  // refreshed.
  if (!m_model || !m_model->Apply([this](uint32_t id) { return DepthOf(id); })) return;
  // Both result and notify live on this stack frame, and notify points to result. SendMessage
  // returns only after the message has been handled, so the pointers stay valid; a posted message
  // would outlive them.
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_REPAINT;
  notify.result = &result;
  if (parentWidget() != nullptr)
    ::SendMessage(gui::HandleOf(parentWidget()), WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  Redraw();
}

// The dialog closes whether or not OnApply found something to apply.
void CMOColorThremeCfgDlg::OnOK() {
  OnApply();
  CDialog::OnOK();
}

// The factor is a step that is added, not multiplied: at zoom 1.0 with a factor of 0.25, one
// button sets 1.25 and the other 0.75. Recover goes back to 1.0 from any zoom.
void CMOColorThremeCfgDlg::Zoom(int button) {
  const double zoom = m_editor->GetZoom(), factor = m_editor->GetZoomFactor();
  if (button == int(IDC_THEME_ZOOM_IN)) m_editor->SetZoom(zoom + factor);
  if (button == int(IDC_THEME_ZOOM_OUT)) m_editor->SetZoom(zoom - factor);
  if (button == int(IDC_THEME_ZOOM_RECOVER)) m_editor->SetZoom(1.0);
}

// Gives -1 when no row is selected, which the callers test before they convert the row to size_t.
int CMOColorThremeCfgDlg::SelectedRow() const {
  const QModelIndexList rows = m_list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// The count has to be set before the redraw, which takes its range from it: three rules redraw
// rows 0 to 2, and an empty list gives the empty range 0 to -1.
void CMOColorThremeCfgDlg::Redraw() {
  m_list->SetItemCount(m_model ? int(m_model->Entries().size()) : 0);
  m_list->RedrawItems(0, m_list->GetItemCount() - 1);
}

// Counts the steps up to the root of the diagram, so the root gives 0, its child 1 and a
// grandchild 2. An unknown id or a missing model also gives 0 and cannot be told from the root.
int CMOColorThremeCfgDlg::DepthOf(uint32_t protocolId) const {
  CStkEditorHelper* model = m_editor->GetStkEditorHlper();
  const StkHlpProtocolNode* node = model != nullptr ? model->FindProtocolById(protocolId) : nullptr;
  int depth = 0;
  for (; node != nullptr && node->parent != nullptr; node = node->parent) ++depth;
  return depth;
}
