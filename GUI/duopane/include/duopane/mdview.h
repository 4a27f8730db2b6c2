#pragma once

#include <QFont>
#include <cstdint>
#include <vector>

#include "duopane/dumpctrl.h"
#include "guitoolkit/view.h"
#include "platform/export.h"

class CDecTwoViewWnd;

/// The dump control's id in the dump pane.
constexpr int IDC_MD_DUMP = 2;
/// The dump pane's style bits: address, hexadecimal, binary and character columns, the value
/// panel's address, column lines, title row, read-only, range selection, hot tracking.
constexpr uint32_t kMdViewDumpStyle = 0x5D012B;

/// The lower pane of the two-pane decode window: the bytes of the selected message in a dump
/// control, with the bits of the field chosen in the tree pane selected.
class TALVEX_EXPORT CMDView : public CView {
  Q_OBJECT

 public:
  explicit CMDView(QWidget* parent = nullptr);
  ~CMDView() override;

  void SetTwoViewWnd(CDecTwoViewWnd* owner) { m_pTwoViewWnd = owner; }
  CPPDumpCtrl& GetDumpCtrl() { return m_dump; }

 protected:
  /// WM_MO_LIST_NOTIFY code 1 shows the message's bytes; a WM_MT_TREE_LIST_NOTIFY selection change
  /// selects the chosen node's bits.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  CPPDumpCtrl m_dump;
  QFont m_font;
  CDecTwoViewWnd* m_pTwoViewWnd = nullptr;
  std::vector<uint8_t> m_bytes;  // the shown message's bytes; the builder reuses its own
};
