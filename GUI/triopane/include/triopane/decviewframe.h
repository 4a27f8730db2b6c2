#pragma once

#include <string>

#include "guitoolkit/frame.h"
#include "viewparts/resource_ids.h"

class CDecTwoViewWnd;
class CMOView;
class CMySplitterWndEx;
class SessionInterface;

/// One decoder tab: a 2 x 2 grid, overview panes over two-pane decode windows; column 0 is the main
/// decoder view, column 1 the split view, hidden until a display filter is run into it. Routes the
/// navigation and configuration commands to the active overview pane, toggles the lower row and
/// tells the session view and the two-pane windows when it is shown or hidden.
class CDecViewFrame : public CFrameWnd {
  Q_OBJECT

 public:
  CDecViewFrame();
  ~CDecViewFrame() override;

  /// Set by the factory before Create.
  SessionInterface* m_pSession = nullptr;
  bool m_bOpenedForItem = false;
  int m_nItemIndex = -1;
  std::string m_strItemName;
  std::string m_strInstanceName;
  bool m_bCallViewStarted = false;

  /// Makes the frame a visible child of parent and builds its client area; false on failure.
  bool Create(QWidget* parent);
  /// Builds the splitter and the four panes; false when a part cannot be made.
  bool OnCreateClient();
  bool IsCreated() const { return m_bCreated; }

  CMySplitterWndEx* GetSplitter() const { return m_pSplitter; }
  /// Column 0 (main) or 1 (split).
  CMOView* GetOverview(int column) const;
  CDecTwoViewWnd* GetTwoView(int column) const;
  bool IsSplitShown() const { return m_bSplitShown; }
  bool IsLowerRowShown() const { return m_bLowerRowShown; }

  /// Shows the split view (nothing when it is shown already); the split overview pane.
  CMOView* ShowSplitView();
  /// Hides the split view and closes the result file its overview shows.
  void CloseSplitView();
  /// Hides the lower row when it is shown, else shows it again.
  void ToggleLowerRow();
  /// The overview pane the commands go to; NULL when none is active.
  CMOView* GetActiveOverview() const;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool ColumnHasFocus(int column) const;
  void ReportVisibility(bool shown);
  void OnActive(void (CMOView::*operation)());

  CMySplitterWndEx* m_pSplitter = nullptr;  // the central widget
  CMOView* m_pOverview[2] = {};             // panes of the splitter
  CDecTwoViewWnd* m_pTwoView[2] = {};
  bool m_bCreated = false;
  bool m_bSplitShown = false;
  bool m_bLowerRowShown = true;
  int m_nPaintCount = 0;
};
