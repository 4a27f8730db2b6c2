/*
 * Shows a text buffer in a plain text edit and colours it line by line. Attaching a buffer puts
 * its document into the edit and hangs a highlighter on that document; the highlighter calls the
 * view's ParseLine for each line, passes the returned state on to the next, and turns the blocks
 * into colours through GetColor. Caret, selection and search work on the edit's text cursor, with
 * positions given as zero-based column and line. The view must drop the highlighter before it
 * goes, since the document can outlive it.
 */
#include "textpad/ccrystaltextview.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QVBoxLayout>

#include "guitoolkit/colors.h"
#include "guitoolkit/controlid.h"
#include "textpad/ccrystaltextbuffer.h"
#include "textpad/colorindex.h"

// Colours each line through the view's ParseLine; a block's state is the state its line hands on.
class CrystalHighlighter final : public QSyntaxHighlighter {
 public:
  // The document becomes the parent, so the highlighter is deleted along with it.
  CrystalHighlighter(CCrystalTextView* view, QTextDocument* document)
      : QSyntaxHighlighter(document), m_view(view) {}

 protected:
  void highlightBlock(const QString& text) override {
    int previous = previousBlockState();
    // Qt gives -1 for the first line and for a line without a state; both start at 0.
    uint32_t state = previous < 0 ? 0 : uint32_t(previous);
    TextBlockList blocks;
    int line = currentBlock().blockNumber();
    // Key and text are set before ParseLine runs, so an override can use them for the line at
    // hand.
    m_view->m_colouringKey = m_view->m_buffer ? m_view->m_buffer->KeyOf(currentBlock()) : line;
    m_view->m_colouringText = text;
    uint32_t next = m_view->ParseLine(state, line, &blocks);
    // The top bit is dropped to keep the state from being negative, which Qt uses for "no state".
    // ParseLine therefore has 31 bits to hand on. When the value changes, Qt colours the following
    // line as well.
    setCurrentBlockState(int(next & 0x7FFFFFFF));
    for (size_t i = 0; i < blocks.size(); ++i) {
      int start = std::max(0, blocks[i].m_nCharPos);
      // A span ends where the next block starts: blocks at 0 and 4 in a line of 10 characters
      // colour 0 to 4 and 4 to 10. Empty spans and those starting past the text are skipped.
      int end = i + 1 < blocks.size() ? blocks[i + 1].m_nCharPos : int(text.size());
      if (end <= start || start >= text.size()) continue;
      setFormat(start, end - start, gui::fromColorRef(m_view->GetColor(blocks[i].m_nColorIndex)));
    }
    m_view->OnLineColoured(m_view->m_colouringKey);
  }

 private:
  CCrystalTextView* m_view;
};

CCrystalTextEdit::CCrystalTextEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setContextMenuPolicy(Qt::DefaultContextMenu);
}

void CCrystalTextEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so listeners find the caret and selection already updated.
  QPlainTextEdit::mouseReleaseEvent(event);
  emit mouseReleased(event->button());
}

void CCrystalTextEdit::keyReleaseEvent(QKeyEvent* event) {
  QPlainTextEdit::keyReleaseEvent(event);
  emit keyReleased(event->key());
}

void CCrystalTextEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The base class is not called, so Qt's standard edit menu does not appear; the listener decides
  // what to show.
  emit contextMenuAsked(event->globalPos());
}

CCrystalTextView::CCrystalTextView(QWidget* parent) : CView(parent), m_edit(new CCrystalTextEdit(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_edit);
  // Focus given to the view lands in the edit, ready for typing.
  setFocusProxy(m_edit);
  // Queued: the caret also moves while windows are being taken apart.
  connect(m_edit, &QPlainTextEdit::cursorPositionChanged, this, &CCrystalTextView::UpdateIndicators,
          Qt::QueuedConnection);
}

void CCrystalTextView::UpdateIndicators() {
  QWidget* top = window();
  // Each pane is optional: a window without the label is simply not updated.
  if (auto* position = gui::FindControl<QLabel>(top, ID_EDIT_INDICATOR_POSITION)) {
    QPoint caret = GetCursorPos();
    position->setText(QStringLiteral("Ln %1, Col %2").arg(caret.y() + 1).arg(caret.x() + 1));
  }
  if (auto* read = gui::FindControl<QLabel>(top, ID_EDIT_INDICATOR_READ))
    read->setText(GetReadOnly() ? QStringLiteral("READ") : QString());
}

// Detaching removes the highlighter, which would otherwise stay on a living document with a
// pointer to this view.
CCrystalTextView::~CCrystalTextView() { AttachToBuffer(nullptr); }

void CCrystalTextView::AttachToBuffer(CCrystalTextBuffer* buffer) {
  // Also drops the old buffer's aboutToBeDestroyed connection, so its end can no longer detach a
  // newer buffer.
  if (m_buffer) disconnect(m_buffer, nullptr, this, nullptr);
  // The QPointer is null if the document has already deleted the highlighter, and deleting null
  // does nothing.
  delete m_highlighter;
  m_buffer = buffer;
  if (!buffer) {
    // The edit then makes an empty document of its own, so the caret and search methods still have
    // one to work on.
    m_edit->setDocument(nullptr);
    return;
  }
  connect(buffer, &CCrystalTextBuffer::aboutToBeDestroyed, this, [this] { AttachToBuffer(nullptr); });
  m_edit->setDocument(buffer->GetDocument());
  m_highlighter = new CrystalHighlighter(this, buffer->GetDocument());
}

uint32_t CCrystalTextView::ParseLine(uint32_t, int, TextBlockList* blocks) {
  if (blocks) blocks->clear();
  return 0;
}

COLORREF CCrystalTextView::GetColor(int colorIndex) const {
  switch (colorIndex) {
    case COLORINDEX_KEYWORD:
      return RGB(0, 0, 255);
    case COLORINDEX_COMMENT:
      return RGB(0, 128, 0);
    case COLORINDEX_NUMBER:
      return RGB(255, 0, 0);
    case COLORINDEX_OPERATOR:
      return RGB(96, 96, 96);
    case COLORINDEX_STRING:
      return RGB(128, 0, 128);
    case COLORINDEX_PREPROCESSOR:
      return RGB(0, 128, 192);
    case COLORINDEX_KEYWORD2:
      return RGB(128, 0, 255);
    case COLORINDEX_TYPEDEF:
      return RGB(160, 64, 0);
    case COLORINDEX_FIELDDECL:
      return RGB(0, 96, 128);
    case COLORINDEX_KNOWNTYPE:
      return RGB(192, 96, 0);
    case COLORINDEX_KNOWNFIELD:
      return RGB(0, 128, 128);
    case COLORINDEX_PACKETDEF:
      return RGB(200, 0, 64);
    default:
      return RGB(0, 0, 0);
  }
}

void CCrystalTextView::RecolourAll() {
  // Runs from the first line, so the handed-on states are rebuilt in order. Without a buffer there
  // is nothing to colour.
  if (m_highlighter) m_highlighter->rehighlight();
}

void CCrystalTextView::OnLineColoured(int64_t) {}

QPoint CCrystalTextView::GetCursorPos() const {
  QTextCursor cursor = m_edit->textCursor();
  return {cursor.positionInBlock(), cursor.blockNumber()};
}

namespace {

int PositionOf(const QTextDocument* document, QPoint pos) {
  QTextBlock block = document->findBlockByNumber(std::max(0, pos.y()));
  if (!block.isValid()) block = document->lastBlock();
  return block.position() + std::clamp(pos.x(), 0, int(block.length()) - 1);
}

}  // namespace

void CCrystalTextView::SetCursorPos(QPoint pos) {
  QTextCursor cursor = m_edit->textCursor();
  cursor.setPosition(PositionOf(m_edit->document(), pos));
  m_edit->setTextCursor(cursor);
}

bool CCrystalTextView::IsSelection() const { return m_edit->textCursor().hasSelection(); }

QString CCrystalTextView::GetSelectedText() const {
  QString text = m_edit->textCursor().selectedText();
  // Qt separates selected lines with U+2029 rather than "\n".
  text.replace(QChar(0x2029), QLatin1Char('\n'));
  return text;
}

void CCrystalTextView::SetSelection(QPoint start, QPoint end) {
  QTextCursor cursor = m_edit->textCursor();
  cursor.setPosition(PositionOf(m_edit->document(), start));
  // KeepAnchor leaves the anchor at start and puts the caret at end, so an end before start gives
  // a backward selection.
  cursor.setPosition(PositionOf(m_edit->document(), end), QTextCursor::KeepAnchor);
  m_edit->setTextCursor(cursor);
}

void CCrystalTextView::EnsureVisible(QPoint) { m_edit->ensureCursorVisible(); }

int CCrystalTextView::GetScreenLines() const {
  // At least 1, as it is the divisor below; a 240-pixel view with 16-pixel lines gives 15.
  int lineHeight = std::max(1, m_edit->fontMetrics().lineSpacing());
  return std::max(1, m_edit->viewport()->height() / lineHeight);
}

// Without wrapping, QPlainTextEdit's vertical scroll bar counts lines, so its value is the index
// of the top line.
int CCrystalTextView::GetTopLine() const { return m_edit->verticalScrollBar()->value(); }

void CCrystalTextView::ScrollToLine(int line) { m_edit->verticalScrollBar()->setValue(std::max(0, line)); }

void CCrystalTextView::SetFont(const QFont& font) { m_edit->setFont(font); }

bool CCrystalTextView::FindText(const QString& text, bool matchCase, bool wholeWord, bool backwards) {
  if (text.isEmpty()) return false;
  // Stored before the search, so text that was not found can still be searched again with Find
  // Next.
  m_findText = text;
  m_findMatchCase = matchCase;
  m_findWholeWord = wholeWord;
  QTextDocument::FindFlags flags;
  if (matchCase) flags |= QTextDocument::FindCaseSensitively;
  if (wholeWord) flags |= QTextDocument::FindWholeWords;
  if (backwards) flags |= QTextDocument::FindBackward;
  QTextDocument* document = m_edit->document();
  QTextCursor found = document->find(text, m_edit->textCursor(), flags);
  if (found.isNull()) {
    // The second try covers the document from its start, or from its end when going backwards. A
    // sole match that is already selected is thus found again. If this fails too, the caret has
    // not moved.
    QTextCursor wrap(document);
    if (backwards) wrap.movePosition(QTextCursor::End);
    found = document->find(text, wrap, flags);
  }
  if (found.isNull()) return false;
  m_edit->setTextCursor(found);
  return true;
}

bool CCrystalTextView::GetReadOnly() const { return m_edit->isReadOnly(); }
void CCrystalTextView::SetReadOnly(bool readOnly) {
  m_edit->setReadOnly(readOnly);
  // Switching the mode does not move the caret, so the panes would keep the old text without this
  // call.
  QMetaObject::invokeMethod(this, &CCrystalTextView::UpdateIndicators, Qt::QueuedConnection);
}

void CCrystalTextView::Print(QPrinter& printer) {
  // The font is set on a copy, so the document being edited keeps its own default font.
  std::unique_ptr<QTextDocument> copy(m_edit->document()->clone());
  copy->setDefaultFont(m_edit->font());
  copy->print(&printer);
}
