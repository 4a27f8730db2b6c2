/*
 * Holds a file's text in a QTextDocument with "\n" between lines; loading notes the line-end style
 * and encoding, and saving applies them again. Line keys travel as user data on the text blocks,
 * so Qt's own deletion of a block is what triggers the line-gone handler. The buffer and its keys
 * share one LineKeys object, through which a key finds the current handler.
 */
#include "textpad/ccrystaltextbuffer.h"

#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>

struct CCrystalTextBuffer::LineKeys {
  std::function<void(int64_t)> gone;
  // Only ever counts up, even when the text is replaced, so a key is not given out twice by one
  // buffer.
  int64_t next = 0;
};

namespace {

// The key of one line; tells the buffer's handler when Qt deletes it with its line.
class LineKeyData final : public QTextBlockUserData {
 public:
  LineKeyData(std::shared_ptr<CCrystalTextBuffer::LineKeys> keys, int64_t key)
      : m_keys(std::move(keys)), m_key(key) {}
  ~LineKeyData() override {
    if (m_keys->gone) m_keys->gone(m_key);
  }
  int64_t key() const { return m_key; }

 private:
  std::shared_ptr<CCrystalTextBuffer::LineKeys> m_keys;
  int64_t m_key;
};

const char* LineEnd(int style) {
  switch (style) {
    case CRLF_STYLE_UNIX:
      return "\n";
    case CRLF_STYLE_MAC:
      return "\r";
    default:
      return "\r\n";
  }
}

}  // namespace

CCrystalTextBuffer::CCrystalTextBuffer() : m_keys(std::make_shared<LineKeys>()) {
  m_document = std::make_unique<QTextDocument>();
  // QPlainTextEdit accepts only documents with this layout, so it is set before a view can attach.
  m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document.get()));
  connect(m_document.get(), &QTextDocument::modificationChanged, this,
          [this](bool modified) { OnModifiedChanged(modified); });
}

CCrystalTextBuffer::~CCrystalTextBuffer() {
  // Comes first, while the document is whole, because attached views switch to another document in
  // response.
  emit aboutToBeDestroyed();
  m_keys->gone = nullptr;  // the handler's owner may be going too
  // Keeps signals from the dying document from reaching OnModifiedChanged.
  disconnect(m_document.get(), nullptr, this, nullptr);
}

void CCrystalTextBuffer::SetText(const QString& text) {
  m_document->setPlainText(text);
  m_document->clearUndoRedoStacks();
  // Reports even when the mark was already clear, so the owner hears of each new text.
  SetModified(false);
}

void CCrystalTextBuffer::InitNew(int crlfStyle) {
  m_crlfStyle = crlfStyle == CRLF_STYLE_AUTOMATIC ? CRLF_STYLE_DOS : crlfStyle;
  m_utf8 = true;
  SetText(QString());
}

bool CCrystalTextBuffer::LoadFromFile(const QString& path, int crlfStyle) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;

  int style = crlfStyle;
  if (style == CRLF_STYLE_AUTOMATIC) {
    // The earlier of the two characters decides. "a\r\nb\n" has "\r" at 1 followed by "\n", so
    // DOS; "a\nb\r\n" has "\n" first, so UNIX; "a\rb" is MAC.
    qsizetype end = bytes.indexOf('\n'), cr = bytes.indexOf('\r');
    if (cr >= 0 && (end < 0 || cr < end))
      style = (cr + 1 < bytes.size() && bytes[cr + 1] == '\n') ? CRLF_STYLE_DOS : CRLF_STYLE_MAC;
    else
      style = end >= 0 ? CRLF_STYLE_UNIX : CRLF_STYLE_DOS;
  }
  // Stateless makes a sequence cut off at the end of the file count as an error too.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  m_utf8 = !utf8.hasError();
  // Latin-1 maps each byte to one character: a lone 0xE9 is invalid UTF-8, is read as U+00E9 and
  // is saved as 0xE9 again.
  if (!m_utf8) text = QString::fromLatin1(bytes);
  // One block per line, whatever ends the lines.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  // Must follow the pair replacement, or each "\r\n" would turn into two line breaks.
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  m_crlfStyle = style;
  SetText(text);
  return true;
}

bool CCrystalTextBuffer::SaveToFile(const QString& path, int crlfStyle, bool clearModifiedFlag) {
  // An explicit style holds for this save only; m_crlfStyle is not changed.
  int style = crlfStyle == CRLF_STYLE_AUTOMATIC ? m_crlfStyle : crlfStyle;
  QString text = m_document->toPlainText();
  text.replace(QLatin1Char('\n'), QLatin1String(LineEnd(style)));
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes = m_utf8 ? text.toUtf8() : text.toLatin1();
  if (file.write(bytes) != bytes.size() || !file.commit()) return false;
  if (clearModifiedFlag) SetModified(false);
  return true;
}

void CCrystalTextBuffer::FreeAll() { SetText(QString()); }

int CCrystalTextBuffer::GetLineCount() const { return m_document->blockCount(); }

// A line out of range gives an invalid block, whose text is empty.
QString CCrystalTextBuffer::GetLine(int line) const { return m_document->findBlockByNumber(line).text(); }

bool CCrystalTextBuffer::IsModified() const { return m_document->isModified(); }

void CCrystalTextBuffer::SetModified(bool modified) {
  if (m_document->isModified() == modified)
    OnModifiedChanged(modified);  // Qt tells only of changes; the owner hears every call
  else
    m_document->setModified(modified);
}

void CCrystalTextBuffer::OnModifiedChanged(bool) {}

int64_t CCrystalTextBuffer::KeyOf(const QTextBlock& block) {
  if (!block.isValid()) return -1;
  if (auto* data = dynamic_cast<LineKeyData*>(block.userData())) return data->key();
  int64_t key = m_keys->next++;
  // The block takes ownership of the key object. QTextBlock is only a handle, so the cast changes
  // the document's block, not the caller's variable.
  const_cast<QTextBlock&>(block).setUserData(new LineKeyData(m_keys, key));
  return key;
}

int CCrystalTextBuffer::LineOfKey(int64_t key) const {
  // Searches from the top, since line numbers shift with edits; lines never given a key have no
  // data and are passed over.
  for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next())
    if (auto* data = dynamic_cast<LineKeyData*>(block.userData()); data && data->key() == key)
      return block.blockNumber();
  return -1;
}

void CCrystalTextBuffer::SetLineGoneHandler(std::function<void(int64_t)> handler) {
  // Keys already handed out use the new handler as well.
  m_keys->gone = std::move(handler);
}
