#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/export.h"
#include "presenter/viewcolumns.h"

/// The rows of a column dialog as its list shows and edits them.
class TALVEX_EXPORT ColumnCfgRows {
 public:
  virtual ~ColumnCfgRows() = default;
  virtual size_t Count() const = 0;
  virtual bool Enabled(size_t row) const = 0;
  virtual const char* Name(size_t row) const = 0;
  virtual bool IsModified() const = 0;
  virtual bool Click(size_t row, bool onCheckBox, std::optional<bool> checked) = 0;
  virtual bool MoveUp(size_t row) = 0;
  virtual bool MoveDown(size_t row) = 0;
};

/// What the column dialogs edit, without widgets: copies of a view builder's columns, in order,
/// with the rules of which check boxes may be cleared, which rows may move and which may go. The
/// model owns its copies; the caller hands List() to the builder after the dialog ended with OK.
/// The modified flag only rises.
template <class Column>
class ColumnCfgModel : public ColumnCfgRows {
 public:
  size_t Count() const override { return m_columns.size(); }
  bool Enabled(size_t row) const override { return m_columns[row]->enabled != 0; }
  const char* Name(size_t row) const override { return m_columns[row]->name; }
  const Column& At(size_t row) const { return *m_columns[row]; }
  /// The edited copies, in order (owned by the model).
  std::vector<Column*> List() const {
    std::vector<Column*> list;
    for (const auto& c : m_columns) list.push_back(c.get());
    return list;
  }
  bool IsModified() const override { return m_modified; }

  /// A click on row: on its check box (onCheckBox) the enabled flag takes checked, or its inverse
  /// when none is given; a click on the check box of a column that may not be hidden is ignored.
  /// Every other click marks the model modified. False when the click was ignored.
  bool Click(size_t row, bool onCheckBox, std::optional<bool> checked) override {
    if (row >= Count()) return false;
    Column& column = *m_columns[row];
    if (onCheckBox && !MayHide(column)) return false;
    m_modified = true;
    if (onCheckBox) column.enabled = uint8_t(checked.value_or(!column.enabled) ? 1 : 0);
    return true;
  }
  /// Swaps row with its neighbour above or below; false (nothing changed) when the row may not
  /// move that way.
  bool MoveUp(size_t row) override {
    if (!MayMoveUp(row)) return false;
    std::swap(m_columns[row], m_columns[row - 1]);
    m_modified = true;
    return true;
  }
  bool MoveDown(size_t row) override {
    if (!MayMoveDown(row)) return false;
    std::swap(m_columns[row], m_columns[row + 1]);
    m_modified = true;
    return true;
  }

  virtual bool MayHide(const Column& column) const = 0;
  virtual bool MayMoveUp(size_t row) const = 0;
  virtual bool MayMoveDown(size_t row) const = 0;

 protected:
  void Append(const Column& column) { m_columns.push_back(std::make_unique<Column>(column)); }

  std::vector<std::unique_ptr<Column>> m_columns;
  bool m_modified = false;
};

/// The message-overview columns: the check boxes of the message number and time stamp cannot be
/// cleared; only IE-value columns can be removed.
class TALVEX_EXPORT MoColumnCfgModel final : public ColumnCfgModel<_SMoColumn> {
 public:
  /// Copies of every column.
  explicit MoColumnCfgModel(const std::vector<_SMoColumn*>& columns);

  bool MayHide(const _SMoColumn& column) const override;
  bool MayMoveUp(size_t row) const override { return row > 0 && row < Count(); }
  bool MayMoveDown(size_t row) const override { return row + 1 < Count(); }
  bool MayRemove(size_t row) const;
  /// Frees the copy of row; false when it is not an IE-value column.
  bool Remove(size_t row);
};

/// The message-tree columns: the tree column's check box cannot be cleared and the first row
/// stays first. The columns not offered in the configuration join the list once the access code
/// is typed as the first characters after opening.
class TALVEX_EXPORT MtColumnCfgModel final : public ColumnCfgModel<_SMtColumn> {
 public:
  /// The code that opens the hidden mode when no valid one is set.
  static constexpr const char* kDefaultAccessCode = "plumtak";
  /// Characters collected; later ones are no longer looked at.
  static constexpr size_t kTypedMax = 15;

  /// Copies of the columns offered in the configuration; accessCode must be 7 lower-case letters,
  /// else the default is used.
  MtColumnCfgModel(const std::vector<_SMtColumn*>& columns, std::string accessCode);

  bool MayHide(const _SMtColumn& column) const override { return column.type != MT_COLUMN_TREE; }
  bool MayMoveUp(size_t row) const override { return row > 1 && row < Count(); }
  bool MayMoveDown(size_t row) const override { return row > 0 && row + 1 < Count(); }

  /// A character typed while the dialog is active. While fewer than kTypedMax are collected it is
  /// appended, and when the collected characters are the access code the hidden columns are
  /// appended, marked as offered. True when that happened. False once kTypedMax are collected.
  bool Type(char c);
  /// True while typed characters are still collected.
  bool Collecting() const { return m_typed.size() < kTypedMax; }

  /// True when code is 7 lower-case letters.
  static bool IsValidAccessCode(const std::string& code);

 private:
  std::vector<_SMtColumn> m_hidden;  // copies of the columns not offered
  std::string m_accessCode;
  std::string m_typed;
};
