/*
 * Shows the bytes of the selected message in a dump control and marks the bits that belong to the
 * selected tree row. A list notification replaces the bytes, and a later tree notification selects
 * a bit range within them. The view keeps its own copy in m_bytes, so the control's pointer does
 * not depend on the sender's buffer.
 */
#include "duopane/mdview.h"

#include "guitoolkit/fonts.h"
#include "presenter/decviewbuilder.h"
#include "treegrid/treelistbase.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

CMDView::CMDView(QWidget* parent) : CView(parent), m_dump(this, IDC_MD_DUMP) {
  m_dump.setGeometry(QRect());
  m_dump.setFocusPolicy(Qt::StrongFocus);
  m_dump.SetData(0, nullptr, nullptr, false);
  m_dump.SetColorEntry(2, 0x000000, true);
  m_dump.SetStyleBits(kMdViewDumpStyle, true);
  m_font = gui::LogFont("Fixedsys", 0, 500);
  m_dump.SetDataFont(m_font, true);
}

CMDView::~CMDView() = default;

void CMDView::resizeEvent(QResizeEvent* event) {
  CView::resizeEvent(event);
  m_dump.setGeometry(rect());
  m_dump.update();
}

LRESULT CMDView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_MO_LIST_NOTIFY) {
    auto* notify = reinterpret_cast<const SMoListNotify*>(lParam);
    if (notify == nullptr || notify->code != MO_NOTIFY_SELECTED) return 0;
    const _SMdViewInfo* bytes = notify->bytes;
    if (bytes != nullptr && bytes->bytes != nullptr)
      m_bytes.assign(bytes->bytes, bytes->bytes + bytes->length);
    else
      m_bytes.clear();
    // Assigning may have moved the buffer, so the pointer is taken afresh. No bytes means length 0
    // and a null pointer, which empties the dump.
    m_dump.SetData(int(m_bytes.size()), m_bytes.empty() ? nullptr : m_bytes.data(), nullptr, true);
    return 0;
  }
  if (msg == WM_MT_TREE_LIST_NOTIFY) {
    auto* notify = reinterpret_cast<const STreeListNotify*>(lParam);
    if (notify == nullptr || notify->item == nullptr || notify->code != TLN_SELCHANGED) return 0;
    auto* node =
        reinterpret_cast<const _SMtNodeInfo*>(static_cast<const CTreeListItem*>(notify->item)->m_data);
    // The tree pane stored the node's address with the row; a row without one leaves the marks as
    // they are.
    if (node != nullptr) m_dump.SelectBits(node->beginBit, node->endBit, true, node->lsbFirst);
    return 0;
  }
  return CView::WindowProc(msg, wParam, lParam);
}
