/*
 * Runs one message-overview pane: it chooses a frame source, lists its rows, passes the selected
 * frame to the two-pane window below and searches the frames. OnInitialUpdate or
 * SwitchToResultFile sets reader and builder together, then columns and row count follow. The list
 * draws through RowAt and the one-row cache, so whatever changes columns or colour rules must call
 * Forget. A selection travels as WM_MO_LIST_NOTIFY to ShowSelected, which has the builder decode
 * the frame. During a search the worker thread uses the same builder, and m_bBusy keeps the other
 * paths away from it.
 */
#include "triopane/moview.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <cstring>

#include "Nucleus/frame.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "duopane/dectwoviewwnd.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/prompter.h"
#include "platform/winmsg.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "triopane/decviewframe.h"
#include "triopane/findreplacedlg.h"
#include "triopane/overviewrules.h"
#include "viewparts/gotomsgdlg.h"
#include "viewparts/mocolorthemecfgdlg.h"
#include "viewparts/moviewcolumncfgdlg.h"
#include "viewparts/resource_ids.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

constexpr const char* kFinished = "JEX has finished searching the decoder view!";
constexpr UINT kMenuToolbar = 128, kMenuImages = 164, kMenuHotImages = 165;

}  // namespace

CMOView::CMOView(QWidget* parent) : CView(parent), m_list(this), m_progress(this) {
  // The list model holds no row data of its own here; it asks RowAt for the row it needs.
  m_list.Model().SetRowSource([this](int row) { return RowAt(row); });
  m_list.installEventFilter(this);
  connect(&m_timer, &QTimer::timeout, this, [this] { OnRefreshTimer(); });

  // Commands without an update handler are enabled; those no handler claims are greyed.
  const auto mainOnly = [this](CCmdUI& ui) { ui.Enable(IsMainPane()); };
  const auto splitOnly = [this](CCmdUI& ui) { ui.Enable(IsSplitPane()); };
  OnCommand(ID_MO_CONFIG_COLUMNS, [this] { OnConfigColumns(); });
  OnCommand(
      ID_MO_COLOR_THEMES, [this] { OnColorThemes(); }, mainOnly);
  OnCommand(
      ID_MO_CLOSE_SPLIT, [this] { m_pFrame->CloseSplitView(); }, splitOnly);
  OnCommand(
      ID_MO_SYNC_SPLIT, [this] { OnSyncWithMain(); }, splitOnly);
  OnCommand(ID_MO_UNHIGHLIGHT, [this] { OnUnhighlight(); });
  // An lParam of 0 makes OnFindInView open the dialog instead of repeating the last search.
  OnCommand(ID_FIND_STRING, [this] {
    SendMessage(WM_FIND_IN_VIEW, 0, 0);
    m_list.viewport()->update();
  });
  OnCommand(ID_MO_FIT_COLUMNS, [this] {
    FitColumnWidths();
    m_list.viewport()->update();
  });
}

CMOView::~CMOView() {
  m_timer.stop();
  // The dialog may outlive neither this view nor its use as owner, so it is detached and then
  // deleted here.
  if (auto* dialog = GetFindDialog()) {
    dialog->Detach();
    delete dialog;
  }
  // The result file is closed only if the frame asked for that when it was closing.
  if (m_bCloseOnDestroy && m_pSession != nullptr && !m_strResultFileName.empty())
    m_pSession->CloseResFile(m_strResultFileName);
}

CFindReplaceDialog* CMOView::GetFindDialog() const {
  // qobject_cast turns a null pointer into null, so callers just test the result for an open
  // dialog.
  return qobject_cast<CFindReplaceDialog*>(m_findDialog.data());
}

bool CMOView::IsMainPane() const { return m_pFrame != nullptr && m_pFrame->GetOverview(0) == this; }

// The second overview exists even while its column is hidden, so being in column 1 is not enough.
bool CMOView::IsSplitPane() const {
  return m_pFrame != nullptr && m_pFrame->IsSplitShown() && m_pFrame->GetOverview(1) == this;
}

void CMOView::OnInitialUpdate() {
  CView::OnInitialUpdate();
  const bool forItem = m_pFrame != nullptr && m_pFrame->m_bOpenedForItem;
  // A source chosen earlier is kept, unless the frame was opened for an item, whose own source
  // must be chosen here.
  if (m_pReader != nullptr && !forItem) return;
  m_pSession = m_pFrame != nullptr ? m_pFrame->m_pSession : nullptr;
  if (m_pSession == nullptr) return;
  const char* pending = m_pSession->GetPendingViewName();
  // For an item the pending view name is ignored. An item with an index leaves m_strItemName
  // empty, and the pane then shows the session's own trace.
  const std::string name = forItem ? m_pFrame->m_strItemName : std::string(pending != nullptr ? pending : "");
  if (!m_bResultFileView && name.empty()) {
    m_pReader = m_pSession->GetTrcFileReader();
    m_rows.SetBuilder(m_pSession->GetDecViewBuilder());
  } else {
    if (!name.empty()) {
      m_strResultFileName = name;
      m_bResultFileView = true;
    }
    // Reached with an empty name when the pane was marked as a result-file view but has no file;
    // it goes back to the session's trace.
    if (m_strResultFileName.empty()) {
      m_pReader = m_pSession->GetTrcFileReader();
      m_rows.SetBuilder(m_pSession->GetDecViewBuilder());
      m_bResultFileView = false;
    } else {
      m_pReader = m_pSession->GetResFileReader(m_strResultFileName.c_str());
      m_rows.SetBuilder(m_pSession->GetResFileViewBuilder(m_strResultFileName.c_str()));
    }
  }
  // The columns belong to the builder, so they can be fetched only after it is chosen.
  FetchColumns();
  InsertColumns();
  m_list.Model().SetItemCount(m_pReader != nullptr ? triopane::RowCount(m_pReader->GetTotalFrameNumber())
                                                   : 0);
  const _EJEX_RUN_MODE mode = m_pSession->GetRunMode();
  // Frames arrive while the session runs live or replays, so only these modes need the one-second
  // refresh.
  if (mode == RUN_MODE_REALTIME || mode == RUN_MODE_REPLAY) m_timer.start(1000);
}

// Puts another result file into an existing pane. Reader, builder, columns and row count are
// replaced together, because the old column pointers belong to the previous builder.
void CMOView::SwitchToResultFile(const std::string& name) {
  if (m_pSession == nullptr) return;
  m_strResultFileName = name;
  m_bResultFileView = true;
  m_pReader = m_pSession->GetResFileReader(name.c_str());
  m_rows.SetBuilder(m_pSession->GetResFileViewBuilder(name.c_str()));
  m_bWarmUpPending = true;
  FetchColumns();
  InsertColumns();
  m_list.Model().SetItemCount(m_pReader != nullptr ? triopane::RowCount(m_pReader->GetTotalFrameNumber())
                                                   : 0);
  if (m_pTwoViewWnd != nullptr) {
    SMoListNotify notify;
    // The window below must learn of the new reader and builder too, or it would go on using the
    // previous ones.
    notify.code = MO_NOTIFY_SOURCE_CHANGED;
    notify.source = m_pReader;
    notify.builder = GetBuilder();
    m_pTwoViewWnd->SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  }
}

void CMOView::FetchColumns() {
  // Both pointers are cleared first, so that without a builder none is left pointing into the
  // previous one.
  m_pMoColumns = nullptr;
  m_pMtColumns = nullptr;
  if (CDecViewBuilder* builder = GetBuilder()) builder->GetMtMoColumnInfoRef(m_pMoColumns, m_pMtColumns);
}

void CMOView::InsertColumns() {
  QStringList names;
  std::vector<int> widths;
  if (m_pMoColumns != nullptr)
    for (size_t i : triopane::EnabledColumns(*m_pMoColumns)) {
      const _SMoColumn& column = *(*m_pMoColumns)[i];
      // The name is a fixed array that may lack a terminator, so strnlen limits the length to its
      // size.
      names << QString::fromUtf8(column.name, int(strnlen(column.name, sizeof column.name)));
      widths.push_back(triopane::ColumnWidth(strnlen(column.name, sizeof column.name), m_list.XWidth()));
    }
  m_list.Model().SetColumns(names);
  // Widths are applied after SetColumns, when the list has the columns they belong to.
  for (size_t c = 0; c < widths.size(); ++c) m_list.setColumnWidth(int(c), widths[c]);
}

void CMOView::RebuildColumns() {
  // The cached row's cells were built for the old set of columns.
  m_rows.Forget();
  FetchColumns();
  InsertColumns();
  m_list.viewport()->update();
}

// The positions a and b count the shown columns. On -1 nothing has changed, and the list is not
// rebuilt.
int CMOView::SwapColumns(int a, int b) {
  if (m_pMoColumns == nullptr || triopane::SwapEnabledColumns(*m_pMoColumns, a, b) != 0) return -1;
  RebuildColumns();
  return 0;
}

const triopane::RowCopy* CMOView::RowAt(int row) {
  // The search thread is calling the same builder now, and a build from here would reuse its
  // memory.
  if (m_bBusy) return nullptr;
  return m_rows.Row(row);
}

void CMOView::WarmUp() {
  if (!m_bWarmUpPending || m_bBusy || m_pReader == nullptr || GetBuilder() == nullptr) return;
  // Returns with the flag still set, so a later call tries again once there are two frames.
  if (m_pReader->GetTotalFrameNumber() < 2) return;
  const int rows = std::min(5, m_list.GetItemCount());
  // The cache holds a single row, so of these up to five rows just the last one stays in it.
  for (int row = 0; row < rows; ++row) m_rows.Row(row);
  m_bWarmUpPending = false;
}

void CMOView::resizeEvent(QResizeEvent* event) {
  CView::resizeEvent(event);
  m_list.setGeometry(rect());
}

bool CMOView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_list && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F7) {
    FitColumnWidths();
    // The key is consumed here and does not reach the list.
    return true;
  }
  return CView::eventFilter(watched, event);
}

void CMOView::FitColumnWidths() { m_list.FitColumnWidths(); }

void CMOView::SelectRow(int row) { m_list.SelectRow(row); }

// The message goes to this view itself, where WindowProc hands it to ShowSelected.
void CMOView::OnListSelected(int row) {
  SMoListNotify notify;
  notify.code = MO_NOTIFY_SELECTED;
  notify.row = row;
  SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

void CMOView::OnListDoubleClicked() {
  if (m_pFrame != nullptr) m_pFrame->ToggleLowerRow();
}

// Decodes the frame of notify.row and sends its tree and bytes to the window below. The pointers
// in notify lead to the builder's data and to a local variable, so the receiver must take what it
// needs before SendMessage returns.
void CMOView::ShowSelected(SMoListNotify& notify) {
  CDecViewBuilder* builder = GetBuilder();
  if (m_bBusy || builder == nullptr || m_pTwoViewWnd == nullptr) return;
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* bytes = nullptr;
  // Going through uint32_t keeps a row beyond the int range from being sign-extended to a huge
  // 64-bit number.
  const uint64_t messageNo = uint64_t(uint32_t(notify.row));
  if (builder->GetMtMdViewInfo(messageNo, root, bytes) != 0 || root == nullptr || bytes == nullptr) return;
  notify.root = root;
  notify.bytes = bytes;
  notify.messageNo = &messageNo;
  m_pTwoViewWnd->SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
}

LRESULT CMOView::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == FindDialogMessage()) {
    OnFindDialogMessage(lParam);
    return 0;
  }
  switch (msg) {
    case WM_MO_LIST_NOTIFY: {
      auto* notify = reinterpret_cast<SMoListNotify*>(lParam);
      if (notify != nullptr && notify->code == MO_NOTIFY_SELECTED) ShowSelected(*notify);
      return 0;
    }
    case WM_MT_VIEW_NOTIFY:
      return lParam != 0 ? OnMtViewNotify(*reinterpret_cast<SMtViewNotify*>(lParam)) : 0;
    case WM_REFRESH_VIEW:
      OnRefreshView();
      return 0;
    case WM_FIND_IN_VIEW:
      // Of the two overviews, just the active one answers, so one command does not start two
      // searches.
      if (m_pFrame != nullptr && m_pFrame->GetActiveOverview() == this) OnFindInView(lParam);
      return 0;
    case WM_TAB_VIEW_SHOW:
      // An open find dialog is hidden and shown along with its tab.
      if (CFindReplaceDialog* dialog = GetFindDialog()) dialog->setVisible(wParam != 0);
      return 0;
    default:
      return CView::WindowProc(msg, wParam, lParam);
  }
}

// Answers the requests of the tree pane. The result and value fields are written only on success,
// so the sender must set them beforehand to tell a failure.
LRESULT CMOView::OnMtViewNotify(SMtViewNotify& notify) {
  CDecViewBuilder* builder = GetBuilder();
  switch (notify.code) {
    case MT_NOTIFY_GET_BUILDER:
      if (builder != nullptr) {
        notify.builder = builder;
        if (notify.result != nullptr) *notify.result = 0;
      }
      break;
    case MT_NOTIFY_ADD_COLUMN: {
      if (builder == nullptr || notify.node == nullptr) break;
      // Fields not set below stay zero. The name is requested from the builder before the column
      // is added, since AddMoColumn receives the finished entry.
      _SMoColumn column{};
      column.type = MO_COLUMN_IE_VALUE;
      column.enabled = 1;
      column.stackId = uint32_t(notify.node->stackId);
      column.protocolId = uint32_t(notify.node->protocolId);
      column.ieId = uint32_t(notify.node->ieId);
      builder->GetMoColumnName(&column);
      if (builder->AddMoColumn(column) == 0) {
        // The rows now carry one cell more: the columns are built again.
        RebuildColumns();
        if (notify.result != nullptr) *notify.result = 0;
      } else {
        gui::prompter().MessageBox(this, "The same IE already exists!", QString(), MB_OK | MB_ICONWARNING);
      }
      break;
    }
    case MT_NOTIFY_REPAINT:
      // The colour rules changed: the cached row's colours are stale.
      m_rows.Forget();
      m_list.viewport()->update();
      break;
    case MT_NOTIFY_SELECTED_ROW:
      // Without a selection the sender's value stays as it was.
      if (const int row = m_list.GetFirstSelectedRow(); row >= 0 && notify.value != nullptr)
        *notify.value = row;
      break;
    default:
      break;
  }
  return 0;
}

void CMOView::OnRefreshView() {
  const int row = m_list.GetFirstSelectedRow();
  m_rows.Forget();
  m_list.viewport()->update();
  // Sending the selection again has the frame decoded anew for the window below.
  if (row >= 0) OnListSelected(row);
}

void CMOView::OnRefreshTimer() {
  if (m_pSession == nullptr || m_pReader == nullptr) return;
  const triopane::Refresh action =
      triopane::RefreshAction(m_bBusy, m_bResultFileView, m_bCallMode, m_pSession->GetState());
  if (action == triopane::Refresh::None) return;
  const int count = triopane::RowCount(m_pReader->GetTotalFrameNumber());
  // The row count grows before the selection moves, because the newest row must exist to be
  // selected. With 500 frames, row 499 is selected.
  m_list.Model().SetItemCount(count);
  // The count is the low 32 bits as an int and can therefore be negative.
  if (action == triopane::Refresh::Grow || count <= 0) return;
  m_list.ClearSelection();
  m_list.SelectRow(count - 1);
  m_list.viewport()->update();
  OnListSelected(count - 1);
}

void CMOView::OnGotoMsg() {
  CGotoMsgDlg dialog;
  // Message numbers are row numbers from 0. For an empty list the upper limit is -1, and the check
  // after the dialog then refuses any number.
  dialog.SetMsgNoInfo(0, long(m_list.GetItemCount()) - 1);
  dialog.m_msgNo = std::max(0, m_list.GetFirstSelectedRow());
  if (dialog.DoModal() == IDOK && dialog.m_msgNo >= 0 && dialog.m_msgNo < m_list.GetItemCount())
    SelectRow(int(dialog.m_msgNo));
}

void CMOView::OnNavigate(triopane::Nav nav) {
  // Without a selection the navigation starts from row 0, so Next goes to row 1 and Previous wraps
  // to the last row.
  const int target =
      triopane::NavigationTarget(nav, std::max(0, m_list.GetFirstSelectedRow()), m_list.GetItemCount());
  if (target >= 0) SelectRow(target);
}

void CMOView::OnConfigColumns() {
  CDecViewBuilder* builder = GetBuilder();
  if (builder == nullptr) return;
  CMoViewColumnCfgDlg dialog(m_pSession, nullptr, nullptr);
  if (dialog.DoModal() != IDOK) return;
  std::vector<_SMoColumn*> columns = dialog.GetColumnList();
  builder->ApplyNewMoColumn(&columns);
  RebuildColumns();
}

void CMOView::OnColorThemes() {
  CDecViewBuilder* builder = GetBuilder();
  if (builder == nullptr || !IsMainPane()) return;
  CMOColorThremeCfgDlg dialog(m_pSession, builder, this);
  dialog.DoModal();
}

void CMOView::OnUnhighlight() {
  const int row = m_list.GetFirstSelectedRow();
  CDecViewBuilder* builder = GetBuilder();
  if (row < 0 || builder == nullptr) return;
  // The row is built afresh so that its rule pointer is the one the builder uses now.
  m_rows.Forget();
  const triopane::RowCopy* copy = m_rows.Row(row);
  if (copy == nullptr || copy->rule == nullptr) return;
  builder->DeleteMOColorCfg(copy->rule);
  // The rule no longer exists, so the copy must drop its pointer, and the row must be built again
  // for its new colours.
  m_rows.ClearRule();
  m_rows.Forget();
  m_list.viewport()->update();
}

// Selects in the main pane the frame that is selected here and scrolls it to about the same height
// on the screen.
void CMOView::OnSyncWithMain() {
  CMOView* main = m_pFrame != nullptr ? m_pFrame->GetOverview(0) : nullptr;
  const int row = m_list.GetFirstSelectedRow();
  if (main == nullptr || main == this || row < 0 || m_pReader == nullptr) return;
  _SFrame* frame = nullptr;
  if (m_pReader->GetFrame(uint64_t(row), &frame) != 0 || frame == nullptr) return;
  // The main pane lists the session trace, where the row is the frame number.
  const int n = int(frame->frameNo);
  CMOViewListCtrl& list = main->GetListCtrl();
  list.ClearSelection();
  const QRect r = m_list.visualRect(m_list.model()->index(row, 0));
  const int h = list.viewport()->height();
  if (r.height() > 0) {
    // a is the number of rows that fit below the selected one, b the rest of the page. With rows
    // 20 high, a main viewport of 400 and a bottom edge at 119, a is 281 / 20 = 14 and b is 20 -
    // 14 = 6.
    const int a = (h - r.bottom()) / r.height();
    const int b = h / r.height() - a;
    const auto scroll = [&list](int to) {
      if (to >= 0 && to < list.GetItemCount()) list.scrollTo(list.model()->index(to, 0));
    };
    // For frame 100 this shows row 94 and then row 114, which ends up at the lower edge; rows 95
    // to 114 are visible, and frame 100 is the sixth from the top, as here. Targets outside the
    // list are skipped.
    scroll(n - b);
    scroll(n + a);
  }
  list.SelectRow(n);
}

void CMOView::ContextMenu(const QPoint& globalPos) {
  CNewMenu menu;
  const bool forItem = m_pFrame != nullptr && m_pFrame->m_bOpenedForItem;
  if (!menu.LoadMenu(forItem ? IDR_MO_CALL_CONTEXT : IDR_MO_CONTEXT)) return;
  menu.LoadTrueColorToolBar(kMenuToolbar, 16, kMenuImages, kMenuHotImages);
  // Items whose commands no target here claims are greyed.
  menu.TrackPopupMenu(0, globalPos, {this});
  update();
}

// Find.

void CMOView::OnFindInView(LPARAM how) {
  // A value of 0 opens the dialog, 1 repeats the last text downwards and any other value upwards.
  // Case and whole-word options stay as the last dialog search left them.
  if (how == 0) {
    OpenFindDialog();
    return;
  }
  m_options.text = m_strFindText;
  m_options.down = how == 1;
  // Setting m_bWrapped equal to the direction marks the first pass, both for SearchRange and for
  // the question in Search.
  m_bWrapped = m_options.down;
  const int selected = m_list.GetFirstSelectedRow();
  m_startRow = selected >= 0 ? selected : m_list.GetItemCount() - 1;
  Search();
}

void CMOView::OpenFindDialog() {
  if (GetFindDialog() != nullptr) return;
  // Without a last hit the first search includes the selected row itself.
  m_lastHit.reset();
  auto* dialog = new CFindReplaceDialog;  // deletes itself when it closes
  dialog->Create(QString(), FR_DOWN, this);
  m_findDialog = dialog;
}

void CMOView::OnFindDialogMessage(LPARAM lParam) {
  CFindReplaceDialog* dialog = CFindReplaceDialog::GetNotifier(lParam);
  if (dialog == nullptr) return;
  if (dialog->IsTerminating()) {
    // The dialog is about to delete itself, so the view lets go of it and a new one can be opened.
    m_findDialog = nullptr;
    return;
  }
  if (!dialog->FindNext()) return;
  m_strFindText = dialog->GetFindString().toStdString();
  // The session's window is told whether there is now a text to search for.
  if (m_pSession != nullptr)
    ::SendMessage(m_pSession->GetHwnd(), WM_TAB_VIEW_SHOW, m_strFindText.empty() ? 0 : 1, 2);
  m_options.text = m_strFindText;
  m_options.matchCase = dialog->MatchCase();
  m_options.wholeWord = dialog->MatchWholeWord();
  m_options.down = dialog->SearchDown();
  m_bWrapped = m_options.down;
  const int selected = m_list.GetFirstSelectedRow();
  // Without a selection an upward search starts at the last row.
  m_startRow = selected >= 0 ? selected : m_list.GetItemCount() - 1;
  Search();
}

// Runs one pass and, after a miss, offers a second one from the other end. With 100 rows and row
// 40 selected, a downward search covers 40 to 99; on yes, row 0 is selected, m_bWrapped becomes
// false and the next pass covers 0 to 40. After that m_bWrapped differs from the direction, so the
// question does not come again and the loop ends. A cancelled pass or an empty list skips the
// question.
void CMOView::Search() {
  for (;;) {
    bool cancelled = false;
    if (SearchPass(cancelled)) return;
    const int count = m_list.GetItemCount();
    if (!cancelled && count > 0 && m_options.down == m_bWrapped) {
      const char* question =
          m_options.down
              ? "Already reached the end message of the view,do you want to start search from the begin?"
              : "Already reached the begin message of the view,do you want to start search from the end?";
      if (gui::prompter().MessageBox(this, question, QString(), MB_YESNO | MB_ICONQUESTION) == IDYES) {
        m_list.ClearSelection();
        m_list.SelectRow(m_options.down ? 0 : count - 1);
        m_bWrapped = !m_options.down;
        // Otherwise SearchRange would leave out the row just selected, where the new pass starts.
        m_lastHit.reset();
        continue;
      }
    }
    gui::prompter().MessageBox(this, kFinished, QString(), MB_OK | MB_ICONINFORMATION);
    return;
  }
}

// Searches one range on the worker thread while the progress dialog runs, and returns whether a
// row matched. cancelled is only set to true here, so the caller must clear it first.
bool CMOView::SearchPass(bool& cancelled) {
  CDecViewBuilder* builder = GetBuilder();
  if (builder == nullptr && !m_findTrees) return false;
  // The snapshot is taken before m_bBusy is set, while RowAt still delivers rows.
  m_list.TakeSnapshot();
  m_bBusy = true;
  const int selected = m_list.GetFirstSelectedRow();
  const triopane::find::Range range =
      triopane::find::SearchRange(m_options.down, m_bWrapped, m_startRow, int64_t(m_list.GetItemCount()) - 1,
                                  selected >= 0 ? std::optional<int64_t>(selected) : std::nullopt, m_lastHit);
  // A tree source set in m_findTrees takes the builder's place, so the search can then run without
  // one.
  triopane::find::Worker::BuildTree build = m_findTrees;
  if (!build)
    build = [builder](uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& bytes) {
      return builder->GetMtMdViewInfo(row, root, bytes);
    };
  // Percent is reset before the start, because the worker writes it too and sets 100 when it ends.
  m_progress.Percent = 0;
  m_worker.Start(range, m_options, std::move(build), &m_progress.Percent);
  m_progress.SetTimerMilliSecond(200);
  // A hit made before this point needs no dialog.
  if (!m_worker.Found() && m_progress.DoModal() == IDCANCEL) {
    m_worker.RequestStop();
    cancelled = true;
  }
  // The hit may be read only after the thread has ended. A match found just before a cancel still
  // counts, and the pass then returns true.
  m_worker.Join();
  const bool found = m_worker.Found();
  if (found) {
    const uint64_t row = m_worker.HitRow();
    m_lastHit = int64_t(row);
    // m_bBusy is still set, so ShowSelected does nothing for this selection and the builder is not
    // called again. The tree that carries the marks is therefore still intact when it is sent to
    // the window below.
    m_list.ClearSelection();
    m_list.SelectRow(int(row));
    if (m_pTwoViewWnd != nullptr) {
      SMoListNotify notify;
      notify.code = MO_NOTIFY_SELECTED;
      notify.row = int(row);
      notify.root = m_worker.HitTree();
      notify.bytes = m_worker.HitBytes();
      notify.messageNo = &row;
      m_pTwoViewWnd->SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
    }
  }
  // The builder is free again, and RowAt answers before the snapshot is dropped.
  m_bBusy = false;
  m_list.DropSnapshot();
  return found;
}
