#pragma once

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "guitoolkit/view.h"
#include "triopane/findsearch.h"
#include "triopane/moviewlistctrl.h"
#include "triopane/overviewrules.h"
#include "triopane/rowcache.h"
#include "viewparts/jexprogressdlg.h"

class CDecTwoViewWnd;
class CDecViewBuilder;
class CDecViewFrame;
class CFindReplaceDialog;
class CNewMenu;
class CTrcFileReaderInterface;
class SessionInterface;
struct SMoListNotify;
struct SMtViewNotify;
struct _SMoColumn;
struct _SMtColumn;

/// Commands of the overview list's context menus (menus 142 and 201) handled here.
constexpr UINT ID_MO_CONFIG_COLUMNS = 32879, ID_MO_CLOSE_SPLIT = 32814, ID_MO_SYNC_SPLIT = 32815,
               ID_MO_UNHIGHLIGHT = 32824, ID_MO_FIT_COLUMNS = 32895;

/// The upper pane of a decoder-view column: the messages of one frame source (the session trace or
/// a result file) in a list whose rows the source's view builder makes when they are painted.
/// Selecting a row shows its message in the two-pane window below. While a live or replay session
/// runs, a one-second timer follows the newest message unless the session is frozen. Offers go-to
/// and navigation, the column dialog and header drags, colour themes, and find.
class CMOView : public CView {
  Q_OBJECT

 public:
  explicit CMOView(QWidget* parent = nullptr);
  ~CMOView() override;

  /// Set by the frame before the initial update.
  void SetTwoViewWnd(CDecTwoViewWnd* window) { m_pTwoViewWnd = window; }
  void SetFrame(CDecViewFrame* frame) { m_pFrame = frame; }
  CDecTwoViewWnd* GetTwoViewWnd() const { return m_pTwoViewWnd; }
  CDecViewFrame* GetFrame() const { return m_pFrame; }

  /// Chooses the frame source and builds the columns.
  void OnInitialUpdate() override;

  CMOViewListCtrl& GetListCtrl() { return m_list; }
  CTrcFileReaderInterface* GetReader() const { return m_pReader; }
  CDecViewBuilder* GetBuilder() const { return m_rows.Builder(); }
  bool IsResultFileView() const { return m_bResultFileView; }
  const std::string& GetResultFileName() const { return m_strResultFileName; }
  bool IsCallMode() const { return m_bCallMode; }
  bool IsBusy() const { return m_bBusy; }
  const std::string& GetFindText() const { return m_strFindText; }
  CFindReplaceDialog* GetFindDialog() const;
  /// Rows the builder made for the list (warm-up included).
  uint64_t RowBuilds() const { return m_rows.Builds(); }

  /// Set by the frame's close: the result file is closed when the view goes.
  void SetCloseOnDestroy() { m_bCloseOnDestroy = true; }

  /// The frame's operations on the active pane.
  void OnGotoMsg();
  void OnNavigate(triopane::Nav nav);
  void OnConfigColumns();
  void FitColumnWidths();
  /// Selects row programmatically: the old selection is cleared, the row scrolled into view,
  /// selected and given the focus.
  void SelectRow(int row);

  /// Shows the named result file of the session from now on and tells the two-pane window.
  void SwitchToResultFile(const std::string& name);

  /// The one-second refresh (the timer's tick).
  void OnRefreshTimer();
  /// Rebuilds the list's columns from the builder's list.
  void RebuildColumns();
  /// Swaps the enabled columns at shown positions a and b; -1 when either is missing.
  int SwapColumns(int a, int b);

  /// The list's row source: the cached row, built when needed; NULL while busy or on failure.
  const triopane::RowCopy* RowAt(int row);
  /// Builds rows 0 to 4 once the source holds at least 2 frames.
  void WarmUp();
  /// The list's context menu at a point of the screen.
  void ContextMenu(const QPoint& globalPos);
  /// The list's selection changed to row.
  void OnListSelected(int row);
  /// The list was double-clicked.
  void OnListDoubleClicked();

  /// The progress dialog of the find.
  CJexProgressDialog& GetProgressDialog() { return m_progress; }
  /// Replaces how the find builds a row's tree (the view builder's by default).
  void SetFindTreeSource(triopane::find::Worker::BuildTree build) { m_findTrees = std::move(build); }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FetchColumns();
  void InsertColumns();
  void ShowSelected(SMoListNotify& notify);
  LRESULT OnMtViewNotify(SMtViewNotify& notify);
  void OnRefreshView();
  void OnUnhighlight();
  void OnSyncWithMain();
  void OnColorThemes();
  bool IsMainPane() const;
  bool IsSplitPane() const;

  // Find.
  void OnFindInView(LPARAM how);
  void OpenFindDialog();
  void OnFindDialogMessage(LPARAM lParam);
  /// Searches with the kept options from the start row, offering to wrap at the end.
  void Search();
  /// One pass; true on a hit.
  bool SearchPass(bool& cancelled);

  CMOViewListCtrl m_list;
  CDecTwoViewWnd* m_pTwoViewWnd = nullptr;
  CDecViewFrame* m_pFrame = nullptr;
  SessionInterface* m_pSession = nullptr;
  CTrcFileReaderInterface* m_pReader = nullptr;
  triopane::RowCache m_rows;
  std::vector<_SMoColumn*>* m_pMoColumns = nullptr;  // the builder's lists
  std::vector<_SMtColumn*>* m_pMtColumns = nullptr;
  bool m_bWarmUpPending = true;
  bool m_bResultFileView = false;
  std::string m_strResultFileName;
  bool m_bCloseOnDestroy = false;
  bool m_bCallMode = false;
  QTimer m_timer;

  // Find.
  std::string m_strFindText;
  QPointer<QWidget> m_findDialog;
  CJexProgressDialog m_progress;
  bool m_bBusy = false;
  triopane::find::Options m_options;
  int64_t m_startRow = 0;
  bool m_bWrapped = false;
  std::optional<int64_t> m_lastHit;
  triopane::find::Worker m_worker;
  triopane::find::Worker::BuildTree m_findTrees;
};
