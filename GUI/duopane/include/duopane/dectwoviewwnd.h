#pragma once

#include "guitoolkit/frame.h"
#include "platform/export.h"

class CMDView;
class CMTView;
class CMySplitterWndEx;
class SessionInterface;

/// The command that opens the tree pane's column configuration.
constexpr UINT ID_CONFIG_MT_COLUMN = 32880;

/// One decoded message shown twice: as a message tree (row 0) over a dump of its bytes (row 1).
/// The window holds no message: its owner (the message-overview view or the sequence diagram)
/// hands the tree and bytes down with WM_MO_LIST_NOTIFY, and the tree pane's WM_MT_VIEW_NOTIFY go
/// up to the owner. The creator sets owner and session, then sends
/// WM_TWO_VIEW_INITIAL_UPDATE_NOTIFY once. Makes the GUI resource library the resource module.
class TALVEX_EXPORT CDecTwoViewWnd : public CFrameWnd {
  Q_OBJECT

 public:
  explicit CDecTwoViewWnd(QWidget* parent = nullptr);
  ~CDecTwoViewWnd() override;

  /// Builds the splitter of 2 rows and 1 column with the tree pane and the dump pane; the
  /// constructor runs it. False when a part cannot be made.
  bool OnCreateClient();

  void SetOwner(CWnd* owner) { m_pOwner = owner; }
  CWnd* GetOwner() const { return m_pOwner; }
  void SetSession(SessionInterface* session) { m_pSession = session; }
  SessionInterface* GetSession() const { return m_pSession; }
  CMTView* GetMTView() const { return m_pMTView; }
  CMDView* GetMDView() const { return m_pMDView; }
  CMySplitterWndEx* GetSplitter() const { return m_pSplitter; }

  /// True when the keyboard focus is on the tree-list or the dump control.
  bool IsFocused() const;
  /// Hides the dump row when it is shown, else shows it again.
  void ToggleHexView();
  bool IsHexViewShown() const { return m_bShowDump; }
  /// Opens the tree pane's column configuration.
  void OnConfigMtColumn();

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  /// The first three paints nudge row 0's size so that the splitter lays its panes out again.
  void paintEvent(QPaintEvent* event) override;

 private:
  CMySplitterWndEx* m_pSplitter = nullptr;  // the central widget
  CWnd* m_pOwner = nullptr;                 // receives the relayed WM_MT_VIEW_NOTIFY; not owned
  CMDView* m_pMDView = nullptr;             // row 1
  CMTView* m_pMTView = nullptr;             // row 0
  SessionInterface* m_pSession = nullptr;   // not owned
  int m_nPaintCount = 0;
  bool m_bShowDump = true;
};
