/*
 * Exercises the text buffer and its view against real files and a live document. The buffer tests
 * check that loading and saving keep bytes and line-end style, that failures change nothing, and
 * that line keys follow their lines through edits. The view tests attach a small colouring view to
 * a buffer, then search, replace, print and outlive the buffer. File tests work in a temporary
 * folder that is removed when its object goes out of scope.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <vector>

#include "testing/gui/qt_printers.h"
#include "textpad/ccrystaltextbuffer.h"
#include "textpad/ccrystaltextview.h"
#include "textpad/colorindex.h"

namespace {

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  file.open(QIODevice::ReadOnly);
  return file.readAll();
}

// ASSERT_TRUE returns from this helper only, which is why it must be void; after a failed open the
// calling test still runs on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(TextBuffer, LineEndsAndBytesAreKeptAsRead) {
  QTemporaryDir dir;
  struct Case {
    const char* what;
    QByteArray bytes;
    int style;
    int lines;
  };
  // A line end at the end of the text opens one more, empty line: "a\r\nb\r\n" counts 3 lines,
  // "a\nb" only 2. Text without any line end reports the DOS style. The last case is not valid
  // UTF-8, so its bytes survive only if the buffer does not replace what it cannot decode.
  const Case cases[] = {
      {"DOS", "a\r\nb\r\n", CRLF_STYLE_DOS, 3},    {"Unix", "a\nb", CRLF_STYLE_UNIX, 2},
      {"Mac", "a\rb\r", CRLF_STYLE_MAC, 3},        {"no line end", "abc", CRLF_STYLE_DOS, 1},
      {"UTF-8", "\xc3\xa9\n", CRLF_STYLE_UNIX, 2}, {"not UTF-8", "\xe9\xff\n", CRLF_STYLE_UNIX, 2},
  };
  for (const Case& c : cases) {
    // Both paths are used again for each case; opening with WriteOnly truncates, so nothing of a
    // longer earlier case remains.
    QString path = dir.filePath("a.qor");
    WriteFile(path, c.bytes);
    CCrystalTextBuffer buffer;
    ASSERT_TRUE(buffer.LoadFromFile(path)) << c.what;
    EXPECT_EQ(buffer.GetCRLFMode(), c.style) << c.what;
    EXPECT_EQ(buffer.GetLineCount(), c.lines) << c.what;
    EXPECT_FALSE(buffer.IsModified());
    QString copy = dir.filePath("b.qor");
    ASSERT_TRUE(buffer.SaveToFile(copy)) << c.what;
    EXPECT_EQ(ReadFile(copy), c.bytes) << c.what;
  }
}

TEST(TextBuffer, FailuresLeaveThingsAsTheyWere) {
  QTemporaryDir dir;
  CCrystalTextBuffer buffer;
  buffer.InitNew();
  // An edit through a cursor on the document, not through the buffer's own methods, must also mark
  // the buffer as modified.
  QTextCursor(buffer.GetDocument()).insertText("text");
  EXPECT_TRUE(buffer.IsModified());
  EXPECT_FALSE(buffer.LoadFromFile(dir.filePath("missing.qor")));
  EXPECT_EQ(buffer.GetLine(0), "text");
  EXPECT_FALSE(buffer.SaveToFile(dir.filePath("no/such/folder/a.qor")));
  // A failed save must not clear the modified mark, or the unsaved text would look saved.
  EXPECT_TRUE(buffer.IsModified());
}

TEST(TextBuffer, LineKeysFollowTheirLines) {
  CCrystalTextBuffer buffer;
  buffer.InitNew();
  QTextCursor(buffer.GetDocument()).insertText("zero\none\ntwo");
  std::vector<int64_t> gone;
  buffer.SetLineGoneHandler([&](int64_t key) { gone.push_back(key); });
  QTextDocument* document = buffer.GetDocument();
  int64_t two = buffer.KeyOf(document->findBlockByNumber(2));
  int64_t one = buffer.KeyOf(document->findBlockByNumber(1));
  EXPECT_EQ(buffer.KeyOf(document->findBlockByNumber(2)), two);  // made once

  // A new cursor stands at position 0, so the lines become new, zero, one, two, and both keys move
  // down by one.
  QTextCursor(document).insertText("new\n");  // a line above both
  EXPECT_EQ(buffer.LineOfKey(two), 3);
  EXPECT_EQ(buffer.LineOfKey(one), 2);

  // The selection runs from the start of "one" to the start of "two", so it takes the line
  // separator along. Removing it joins two blocks, and the key of "two" must survive that join.
  QTextCursor cursor(document->findBlockByNumber(2));
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();  // line "one" goes
  EXPECT_EQ(gone, std::vector<int64_t>{one});
  EXPECT_EQ(buffer.LineOfKey(two), 2);
  EXPECT_EQ(buffer.LineOfKey(one), -1);
}

// A view that colours digits as numbers and counts the lines it coloured.
class DigitView final : public CCrystalEditView {
 public:
  // Returning the state unchanged means no line's colours depend on the line before. Without a
  // block list only the state is wanted. For "alpha 1" the list becomes a normal block at 0 and a
  // number block at 6.
  uint32_t ParseLine(uint32_t state, int, TextBlockList* blocks) override {
    ++coloured;
    if (!blocks) return state;
    blocks->clear();
    blocks->push_back({0, COLORINDEX_NORMALTEXT});
    for (qsizetype i = 0; i < m_colouringText.size(); ++i)
      if (m_colouringText[i].isDigit()) blocks->push_back({int(i), COLORINDEX_NUMBER});
    return state;
  }
  int coloured = 0;
};

TEST(TextView, ColoursFindsReplacesAndPrints) {
  CCrystalTextBuffer buffer;
  buffer.InitNew();
  DigitView view;
  view.AttachToBuffer(&buffer);
  QTextCursor(buffer.GetDocument()).insertText("alpha 1\nbeta\nalpha 2");
  EXPECT_GE(view.coloured, 3);
  QTextBlock first = buffer.GetDocument()->firstBlock();
  bool coloured = false;
  // The colours are read from the block's layout, not from the character formats of the text; the
  // digit of "alpha 1" starts at 6.
  for (const QTextLayout::FormatRange& range : first.layout()->formats())
    coloured |= range.start == 6 && range.format.foreground().color() == QColor(255, 0, 0);
  EXPECT_TRUE(coloured);

  view.SetCursorPos({0, 0});
  EXPECT_TRUE(view.FindText("alpha", true, false, false));
  EXPECT_EQ(view.GetCursorPos(), QPoint(5, 0));
  EXPECT_TRUE(view.FindText("alpha", true, false, false));
  EXPECT_EQ(view.GetCursorPos(), QPoint(5, 2));
  EXPECT_TRUE(view.FindText("alpha", true, false, false));  // wraps
  EXPECT_EQ(view.GetCursorPos(), QPoint(5, 0));
  EXPECT_FALSE(view.FindText("ALPHA", true, false, false));
  // The failed search leaves the earlier match selected.
  EXPECT_EQ(view.GetSelectedText(), "alpha");

  view.SetReadOnly(true);
  EXPECT_EQ(view.ReplaceAll("alpha", "gamma", true), 0);
  view.SetReadOnly(false);
  EXPECT_EQ(view.ReplaceAll("alpha", "gamma", true), 2);
  EXPECT_EQ(buffer.GetLine(2), "gamma 2");
  buffer.GetDocument()->undo();
  EXPECT_EQ(buffer.GetLine(2), "alpha 2");  // one undo step

  QTemporaryDir dir;
  EXPECT_TRUE(view.PrintToPdf(dir.filePath("out.pdf")));
  EXPECT_TRUE(ReadFile(dir.filePath("out.pdf")).startsWith("%PDF"));
  view.AttachToBuffer(nullptr);
}

TEST(TextView, ABufferThatGoesFirstIsLetGo) {
  DigitView view;
  {
    // The buffer dies at the end of this inner scope while still attached, so the view must drop
    // its pointer and keep a working edit control.
    CCrystalTextBuffer buffer;
    view.AttachToBuffer(&buffer);
    QTextCursor(buffer.GetDocument()).insertText("1 2");
  }
  EXPECT_EQ(view.GetBuffer(), nullptr);
  view.GetEdit()->setPlainText("still usable");
  EXPECT_EQ(view.GetEdit()->toPlainText(), "still usable");
}

}  // namespace
