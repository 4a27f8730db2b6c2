#pragma once

#include <QTimer>

#include "forgebench/carethistory.h"
#include "platform/export.h"
#include "textpad/ccrystaltextview.h"

class CMainFrame;
class CQor1Doc;

/// The view of a source document: the notation's colouring over the document's symbol index, go
/// to definition, the caret history with back and forward, go to line, the outside-change check
/// every 2 s, and the build (F7) with its post-build commands.
class TALVEX_EXPORT CQor1View : public CCrystalEditView {
  Q_OBJECT

 public:
  CQor1View();
  ~CQor1View() override;

  CQor1Doc* GetQor1Doc() const;

  void OnInitialUpdate() override;
  uint32_t ParseLine(uint32_t state, int line, TextBlockList* blocks) override;

  /// Scrolls so that the top line is line - min(line, half the screen lines); when the line
  /// exists, puts the caret at its start and takes the focus.
  void GoToLine(int line);
  /// Selects the declaration of the selected name; false when it has none.
  bool GoToDefinition();
  void GoBack();
  void GoForward();
  /// Records the caret in the history (after a click or key).
  void RecordCaret();
  /// One outside-change check (timer 1 does it every 2000 ms).
  void CheckOutsideChange();
  /// Saves what needs saving and starts the build; false when it did not start (a build runs, the
  /// user cancelled naming the file, or the save failed).
  bool Compile();

  CCaretHistory& GetCaretHistory() { return m_history; }

 private:
  CMainFrame* MainFrame() const;
  void OnGoToLineCommand();
  void OnPostBuildEvent();
  void OnContextMenu(QPoint globalPos);

  CCaretHistory m_history;
  QTimer m_outsideTimer;
  QTimer m_recolour;  // colours the lines again, once, after names entered the index
};
