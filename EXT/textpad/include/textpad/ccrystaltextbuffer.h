#pragma once

#include <QObject>
#include <QString>
#include <QTextDocument>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/export.h"

class QTextBlock;

/// Line-end styles of a text buffer.
enum CRLFSTYLE : int {
  CRLF_STYLE_AUTOMATIC = -1,  ///< as read (loading: detected from the first line end)
  CRLF_STYLE_DOS = 0,         ///< "\r\n"
  CRLF_STYLE_UNIX = 1,        ///< "\n"
  CRLF_STYLE_MAC = 2,         ///< "\r"
};

/// The text of one file: lines, line-end style, modified mark and undo, over a QTextDocument
/// (one block per line). Each line gets a key that stays with it while other lines come and go;
/// a handler learns when a keyed line is gone. Bytes that are not UTF-8 are kept as they were.
class TALVEX_EXPORT CCrystalTextBuffer : public QObject {
  Q_OBJECT

 public:
  CCrystalTextBuffer();
  ~CCrystalTextBuffer() override;

  /// An empty buffer with a line-end style (automatic: DOS), not modified, no undo.
  void InitNew(int crlfStyle = CRLF_STYLE_DOS);
  /// Reads path; false (the buffer unchanged) when it cannot be read. Automatic style takes the
  /// file's first line end (DOS when it has none).
  bool LoadFromFile(const QString& path, int crlfStyle = CRLF_STYLE_AUTOMATIC);
  /// Writes the text to path through a temporary file renamed into place, lines joined with the
  /// style (automatic: the buffer's); clears the modified mark when asked. False when any of it
  /// fails (the file is then as it was).
  bool SaveToFile(const QString& path, int crlfStyle = CRLF_STYLE_AUTOMATIC, bool clearModifiedFlag = true);
  /// Empties the buffer.
  void FreeAll();

  int GetLineCount() const;
  QString GetLine(int line) const;
  int GetCRLFMode() const { return m_crlfStyle; }

  bool IsModified() const;
  /// Sets the modified mark; the buffer tells OnModifiedChanged.
  void SetModified(bool modified = true);
  /// The modified mark changed (by editing, undo, save or SetModified).
  virtual void OnModifiedChanged(bool modified);

  QTextDocument* GetDocument() const { return m_document.get(); }

  /// The key of a line (made on first use), -1 for an invalid block.
  int64_t KeyOf(const QTextBlock& block);
  /// The index of the line that has key, -1 when none has it.
  int LineOfKey(int64_t key) const;
  /// Called with the key of every keyed line that goes (deleted, or the buffer emptied).
  void SetLineGoneHandler(std::function<void(int64_t)> handler);

  struct LineKeys;

 signals:
  /// The buffer is going (its text still exists): views let go of it.
  void aboutToBeDestroyed();

 private:
  void SetText(const QString& text);

  std::shared_ptr<LineKeys> m_keys;
  std::unique_ptr<QTextDocument> m_document;
  int m_crlfStyle = CRLF_STYLE_DOS;
  bool m_utf8 = true;  // false: the file was read as Latin-1 and is written back so
};
