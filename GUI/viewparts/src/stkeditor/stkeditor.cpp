/*
 * Shows a protocol stack as boxes joined by lines and lets the user expand, select and delete its
 * protocols. The editor owns a model, and Layout drops every diagram object and builds new ones
 * from the positions that DeployStkFitWell computes. What must outlive such a rebuild, expansion
 * and highlighting, is therefore kept in the model's nodes and not in the boxes. Boxes and lines
 * hold plain pointers into the model, so they have to be deleted before the model is.
 */
#include "viewparts/stkeditor.h"

#include <QPainter>
#include <QResizeEvent>
#include <algorithm>

#include "dissector/stkeditor.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/fonts.h"
#include "guitoolkit/gradient.h"
#include "guitoolkit/prompter.h"
#include "guitoolkit/qtwindowtarget.h"
#include "viewparts/resource_ids.h"
#include "viewparts/stklayout.h"
#include "viewparts/winmessages.h"

namespace {

// A COLORREF has blue in its high byte and red in its low byte: 0x21FF7B is red 0x7B, green 0xFF,
// blue 0x21, a light green, and 0xC8FFFF is a pale yellow.
constexpr COLORREF kExistingColour = 0x21FF7B, kOtherColour = 0xBEBEBE, kBackground = 0xC8FFFF;
constexpr int kGradientSteps = 30;

// Shows popup 0 of menu menuId with the images of toolbar 144 and sends the chosen command to
// window; greyed lists the commands to disable.
void TrackBoxMenu(UINT menuId, QPoint at, QWidget* window, std::initializer_list<UINT> greyed) {
  CNewMenu menu;
  if (!menu.LoadMenu(menuId)) return;
  menu.LoadTrueColorToolBar(IDR_PROTOCOL_TOOLS, 16, IDB_PROTOCOL_TOOLS);
  for (UINT id : greyed) menu.EnableMenuItem(id, false);
  const UINT id = menu.TrackPopupMenu(0, at);
  // SendMessage returns only after the command has been handled. A handler may rebuild the diagram
  // and so destroy the entity whose ShowPopup called this function, which is why ShowPopup must
  // not touch its members afterwards. An id of 0 sends nothing.
  if (id && window) ::SendMessage(gui::HandleOf(window), WM_COMMAND, id, 0);
}

}  // namespace

CProtocolEntity::CProtocolEntity(StkHlpProtocolNode* node, const StkExistingTable* existing)
    : m_node(node), m_existing(existing) {}

// The range test has to come before the lookup, because ids at or above kStkExistingProtocols have
// no slot in the table. They get the other colour, as does every id when there is no table.
COLORREF CProtocolEntity::FillColour(const StkExistingTable* existing, uint32_t protocolId) {
  return existing && protocolId < kStkExistingProtocols && (*existing)[protocolId] ? kExistingColour
                                                                                   : kOtherColour;
}

void CProtocolEntity::ShowPopup(QPoint screenPoint, QWidget* window) {
  // Only a leaf below the root may be replaced or deleted; the root and nodes with next protocols
  // get both commands greyed.
  const bool fixed = !m_node->parent || !m_node->nextProtocols.empty();
  if (fixed)
    TrackBoxMenu(IDR_PROTOCOL_BOX, screenPoint, window, {ID_STK_REPLACE_PROTOCOL, ID_STK_DELETE_PROTOCOL});
  else
    TrackBoxMenu(IDR_PROTOCOL_BOX, screenPoint, window, {});
}

void CProtocolEntity::Draw(QPainter& dc, QRect rect) {
  // The ramp runs from white into the box's colour, which fills its last band.
  CGradient(Qt::white, gui::fromColorRef(FillColour(m_existing, m_node->protocolId)), kGradientSteps)
      .FillVertical(dc, rect);
  dc.setPen(Qt::black);
  dc.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom edges one pixel beyond the given size, so the
  // rectangle is shrunk to keep the outline inside the box.
  dc.drawRect(rect.adjusted(0, 0, -1, -1));

  const QRect title = rect.adjusted(1, 8, -1, 0);
  const QString text = GetTitle();
  const double size = TitleFontSize(QRectF(rect), static_cast<int>(text.size()));
  const QFont previous = dc.font();
  // Adding 0.5 before the cast rounds to the nearest whole size, so 17.6 gives -18.
  dc.setFont(gui::LogFont("Courier New", -static_cast<int>(size + 0.5), 300));
  dc.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, text);
  dc.setFont(previous);

  const QRect mark = ExpandMarkRect(rect);
  dc.drawRect(mark);
  const int midY = mark.center().y(), midX = mark.center().x();
  dc.drawLine(mark.left() + 2, midY, mark.right() - 2, midY);
  // The horizontal stroke alone is a minus; a collapsed node gets this second stroke, which makes
  // it a plus.
  if (!m_node->expanded) dc.drawLine(midX, mark.top() + 2, midX, mark.bottom() - 2);
}

// Any hit highlights the node, but only a hit on the expand mark toggles it and returns a message.
// Layout is not called from here because it would delete this very box; the handler of the
// returned message does it.
UINT CProtocolEntity::SelectMeOnPoint(QPoint point) {
  m_node->highlighted = 1;
  const CDiagramEditor* editor = GetEditor();
  // ExpandMarkRect works in pixels, so the box is converted to screen coordinates before the point
  // is tested.
  const QRect box = editor ? editor->VirtualToScreen(GetRect()) : GetRect().toRect();
  if (!ExpandMarkRect(box).contains(point)) return 0;
  m_node->expanded = m_node->expanded ? 0 : 1;
  return WM_REFRESH_STK_EDITOR;
}

CProtocolLink::CProtocolLink(StkHlpNextProtocol* link) : m_link(link) { SetLineAttributes(3, 6, 0.0); }

void CProtocolLink::ShowPopup(QPoint screenPoint, QWidget* window) {
  TrackBoxMenu(IDR_PROTOCOL_LINK, screenPoint, window, {});
}

QMenu* CStkEditorPopupMenu::GetPopupMenu(CDiagramEditor* editor) {
  // The menu is loaded once and reused. A failed load resets the pointer, so the next call tries
  // again.
  if (!m_menu) {
    m_menu = std::make_unique<CNewMenu>();
    if (!m_menu->LoadMenu(IDR_STK_EDITOR)) {
      m_menu.reset();
      return nullptr;
    }
    m_menu->LoadTrueColorToolBar(IDR_PROTOCOL_TOOLS, 16, IDB_PROTOCOL_TOOLS);
  }
  const auto* stk = dynamic_cast<const CStkEditor*>(editor);
  // Set on every call, since the reused menu would otherwise show the state of an earlier opening.
  // An editor of another class yields a null cast and no check mark.
  m_menu->CheckMenuItem(ID_STK_DRAW_FITTING_WELL, stk && stk->GetDrawFittingWell());
  m_menu->EnableMenuItem(ID_EDIT_CUT, true);
  return m_menu->GetSubMenu(0);
}

CStkEditor::CStkEditor(SessionInterface* session, int portId, QWidget* parent)
    : CDiagramEditor(parent), m_session(session), m_portId(portId) {
  ShowGrid(false);
  SetSnapToGrid(false);
  SetBackgroundColor(kBackground);
  SetRestraints(true);
  SetPopupMenu(std::make_unique<CStkEditorPopupMenu>());
  OnCommand(ID_STK_DELETE_PROTOCOL, [this] { OnDeleteProtocol(); });
  OnCommand(ID_STK_DRAW_FITTING_WELL, [this] {
    m_fitting = !m_fitting;
    OnRefresh(0, 0);
  });
}

CStkEditor::~CStkEditor() {
  // The boxes point to nodes of the model, so they go first.
  DeleteAll();
  if (m_model) m_model->DeleteInstance();
}

// Stored without taking ownership, and used only when the next ReadStkFile creates a model.
void CStkEditor::SetCatalogues(CProtocolManager* protocols, CStkManager* stacks) {
  m_protocols = protocols;
  m_stacks = stacks;
}

bool CStkEditor::ReadStkFile(const char* name) {
  // The old diagram and model are gone before the new file is tried, so a failed load does not
  // bring the former stack back.
  DeleteAll();
  if (m_model) m_model->DeleteInstance();
  m_model =
      m_stacks ? CStkEditorHelper::CreateInstance(m_protocols, m_stacks) : CStkEditorHelper::CreateInstance();
  if (!m_model || !name || m_model->LoadStk(name) != 0) {
    gui::prompter().MessageBox(this, QString("Failed to load the protocol stack: %1").arg(name ? name : ""),
                               QString(), MB_OK | MB_ICONERROR);
    return false;
  }
  m_stkName = QString::fromUtf8(name).left(1023);
  // Before the widget has been shown or resized its viewport has no meaningful size; resizeEvent
  // then does the first layout.
  if (isVisible() || testAttribute(Qt::WA_Resized)) Layout();
  return true;
}

bool CStkEditor::WriteStkFile(const char* path) { return m_model && m_model->Save(path) == 0; }

void CStkEditor::Layout() {
  DeleteAll();
  if (!m_model) return;
  const StkLayout layout = DeployStkFitWell(*m_model, viewport()->rect(), GetVirtualSize(), m_fitting);
  for (const StkLayoutItem& item : layout.items) {
    // A layout item carries either a node or a link, and the other pointer is null.
    if (item.node) {
      auto box = std::make_unique<CProtocolEntity>(item.node, &m_existing);
      box->SetRect(item.rect.left(), item.rect.top(), item.rect.right(), item.rect.bottom());
      box->SetTitle(QString::fromUtf8(item.node->name));
      // The new box takes its selection from the node, which is how a selection survives the
      // rebuild.
      box->Select(item.node->highlighted != 0);
      box->SetAttachedData({kStkEntityBox, reinterpret_cast<intptr_t>(item.node)});
      // The raw pointer must be taken before the move, which leaves box empty.
      item.node->viewObject = box.get();
      AddObject(std::move(box));
    } else {
      auto line = std::make_unique<CProtocolLink>(item.link);
      line->SetRect(item.rect.left(), item.rect.top(), item.rect.right(), item.rect.bottom());
      line->SetAttachedData({kStkEntityLink, reinterpret_cast<intptr_t>(item.link)});
      item.link->viewObject = line.get();
      AddObject(std::move(line));
    }
  }
}

// Clears the selection even if nothing matches. A protocol below a collapsed node has no box, so
// the result is false for it.
bool CStkEditor::SelectProtocol(unsigned long protocolId) {
  UnselectAll();
  for (int i = 0; i < GetObjectCount(); ++i) {
    auto* box = dynamic_cast<CProtocolEntity*>(GetObject(i));
    if (!box || box->GetNode()->protocolId != protocolId) continue;
    box->Select(true);
    viewport()->repaint();
    const _SDiagramEntityAttachData data = box->GetAttachedData();
    // The data lives in this stack frame, so the parent must copy what it needs while handling the
    // message.
    if (HWND parent = gui::HandleOf(parentWidget()))
      ::SendMessage(parent, WM_EDITOR_ENTITY_SELECTED, 0, reinterpret_cast<LPARAM>(&data));
    Notify(WM_EDITOR_ENTITY_SELECTED, 0, reinterpret_cast<LPARAM>(&data));
    return true;
  }
  return false;
}

void CStkEditor::SetExistingProtocol(int count, const unsigned long* protocolIds) {
  // The new list replaces the old one. The boxes point to this same table, so a repaint is enough
  // to recolour them and no layout is needed.
  m_existing.fill(0);
  for (int i = 0; protocolIds && i < count; ++i)
    if (protocolIds[i] < kStkExistingProtocols) m_existing[protocolIds[i]] = 1;
  viewport()->update();
}

// Null when nothing is selected and also when the selected entity is a line.
StkHlpProtocolNode* CStkEditor::SelectedNode() const {
  const CDiagramEntity* entity = GetSelectedObject();
  if (!entity || entity->GetAttachedData().type != kStkEntityBox) return nullptr;
  return reinterpret_cast<StkHlpProtocolNode*>(entity->GetAttachedData().data);
}

void CStkEditor::OnDeleteProtocol() {
  StkHlpProtocolNode* node = SelectedNode();
  if (!node || !m_model) return;
  if (gui::prompter().MessageBox(this, "Are you sure you want to remove the selected protocol?", QString(),
                                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Copied first: the model frees the node.
  const std::string name = node->name;
  m_model->DelProtocol(name.c_str(), static_cast<int>(node->protocolId));
  // Until this rebuild the boxes still point to the freed node, so nothing may draw between the
  // deletion and here.
  Layout();
  m_modified = true;
  viewport()->update();
}

LRESULT CStkEditor::OnRefresh(WPARAM protocolId, LPARAM nodeOut) {
  // Painting stays off while the objects are replaced, so the half-built diagram is not shown.
  setUpdatesEnabled(false);
  if (m_model && m_fitting) m_model->RecalculateNodesInfo(nullptr);
  Layout();
  // nodeOut is optional and carries the address of a node pointer, which receives the node found
  // or null.
  if (nodeOut)
    *reinterpret_cast<StkHlpProtocolNode**>(nodeOut) =
        m_model ? m_model->FindProtocolById(static_cast<uint32_t>(protocolId)) : nullptr;
  setUpdatesEnabled(true);
  viewport()->update();
  return 0;
}

LRESULT CStkEditor::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_REFRESH_STK_EDITOR:
      return OnRefresh(wParam, lParam);
    case WM_EDITOR_ENTITY_SELECTED: {
      if (!m_model || !lParam) return 0;
      // Ids run from 0 up to the next free one, and gaps are skipped. All highlights are cleared
      // first, so at most the selected box's node stays highlighted, and selecting a line leaves
      // none.
      for (uint32_t id = 0; id < m_model->GetNexProtocolId(); ++id)
        if (StkHlpProtocolNode* node = m_model->FindProtocolById(id)) node->highlighted = 0;
      const auto* data = reinterpret_cast<const _SDiagramEntityAttachData*>(lParam);
      if (data->type == kStkEntityBox) reinterpret_cast<StkHlpProtocolNode*>(data->data)->highlighted = 1;
      return 0;
    }
    default:
      return CDiagramEditor::WindowProc(msg, wParam, lParam);
  }
}

void CStkEditor::resizeEvent(QResizeEvent* event) {
  CDiagramEditor::resizeEvent(event);
  // Layout reads the virtual size, so it has to be updated first.
  SetVirtualSize(viewport()->size());
  if (m_model) {
    Layout();
    viewport()->update();
  }
}
