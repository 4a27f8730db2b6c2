#pragma once

#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <cstdint>

#include "guitoolkit/view.h"
#include "guitoolkit/wintypes.h"
#include "platform/export.h"
#include "textpad/textblock.h"

class CCrystalTextBuffer;
class QPrinter;

/// The text edit inside a text view: one line per block, no wrapping.
class TALVEX_EXPORT CCrystalTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CCrystalTextEdit(QWidget* parent = nullptr);

 signals:
  /// The user released a mouse button or a key in the text (after the edit handled it).
  void mouseReleased(Qt::MouseButton button);
  void keyReleased(int key);
  void contextMenuAsked(QPoint globalPos);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
};

/// A view of a text buffer: the lines coloured by ParseLine (blocks of palette colour indexes),
/// caret, selection, find, read-only mode and printing. The buffer belongs to the document.
class TALVEX_EXPORT CCrystalTextView : public CView {
  Q_OBJECT

 public:
  explicit CCrystalTextView(QWidget* parent = nullptr);
  ~CCrystalTextView() override;

  /// Shows buffer (NULL: none); the view does not own it and lets go of it when it goes.
  void AttachToBuffer(CCrystalTextBuffer* buffer);
  CCrystalTextBuffer* GetBuffer() const { return m_buffer; }
  CCrystalTextEdit* GetEdit() const { return m_edit; }

  /// Colours one line: given the state the previous line handed on, fills blocks (when not NULL)
  /// and returns the state for the next line. By default no blocks and state 0.
  virtual uint32_t ParseLine(uint32_t state, int line, TextBlockList* blocks);
  /// The colour of a palette index (0x00BBGGRR).
  virtual COLORREF GetColor(int colorIndex) const;
  /// Colours every line again (at once).
  void RecolourAll();

  /// Caret as (column, line index).
  QPoint GetCursorPos() const;
  void SetCursorPos(QPoint pos);
  bool IsSelection() const;
  /// The selected text ("" without a selection).
  QString GetSelectedText() const;
  /// Selects [start, end) (columns and line indexes).
  void SetSelection(QPoint start, QPoint end);
  void EnsureVisible(QPoint pos);
  int GetScreenLines() const;
  int GetTopLine() const;
  /// Scrolls so that line is the top line (as far as the text allows).
  void ScrollToLine(int line);
  void SetFont(const QFont& font);

  /// Finds text from the caret (forwards or backwards, wrapping once) and selects it; false
  /// when it is nowhere.
  bool FindText(const QString& text, bool matchCase, bool wholeWord, bool backwards);
  /// The text of the last find (Find Next and Find Previous search it again).
  const QString& GetLastFindText() const { return m_findText; }

  bool GetReadOnly() const;
  void SetReadOnly(bool readOnly);

  /// Prints the text (in its colours) on printer.
  void Print(QPrinter& printer);
  /// Writes the caret's place and the read-only mark into the window's indicator panes.
  void UpdateIndicators();

 protected:
  /// The highlighter reports the line it coloured with its key, for views that keep per-line data.
  virtual void OnLineColoured(int64_t key);

  CCrystalTextBuffer* m_buffer = nullptr;
  CCrystalTextEdit* m_edit;
  int64_t m_colouringKey = -1;  // the key and text of the line ParseLine colours now
  QString m_colouringText;
  QString m_findText;
  bool m_findMatchCase = false, m_findWholeWord = false;

 private:
  friend class CrystalHighlighter;
  QPointer<QSyntaxHighlighter> m_highlighter;  // a child of the buffer's document
};

/// A text view that edits: undo and redo, clipboard, delete, select all, find and replace, read
/// only, print; each as its command.
class TALVEX_EXPORT CCrystalEditView : public CCrystalTextView {
  Q_OBJECT

 public:
  explicit CCrystalEditView(QWidget* parent = nullptr);
  ~CCrystalEditView() override;

  /// Replaces every occurrence of text with replacement; the count replaced (one undo step).
  int ReplaceAll(const QString& text, const QString& replacement, bool matchCase);

  /// Prints into a PDF file (what the print commands do on a printer); false when it fails.
  bool PrintToPdf(const QString& path);

 protected:
  /// The Find command's dialog: asks for the text and finds it.
  virtual void OnEditFind();
  virtual void OnEditReplace();
};

/// Command ids of the text views.
constexpr UINT ID_EDIT_CLEAR = 32791, ID_EDIT_COPY = 57634, ID_EDIT_CUT = 57635, ID_EDIT_FIND = 57636,
               ID_EDIT_PASTE = 57637, ID_EDIT_REPEAT = 57640, ID_EDIT_REPLACE = 57641,
               ID_EDIT_SELECT_ALL = 57642, ID_EDIT_UNDO = 57643, ID_EDIT_REDO = 57644,
               ID_EDIT_FIND_PREVIOUS = 32792, ID_EDIT_READONLY = 32793, ID_FILE_PRINT_SETUP = 57606,
               ID_FILE_PRINT = 57607, ID_FILE_PRINT_DIRECT = 57608, ID_FILE_PRINT_PREVIEW = 57609;
/// Status-bar panes a text view fills (labels with these control ids in its window): the caret's
/// line and column, and "READ" while the view is read-only.
constexpr int ID_EDIT_INDICATOR_READ = 37900, ID_EDIT_INDICATOR_POSITION = 37903;
