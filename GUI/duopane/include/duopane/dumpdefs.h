#pragma once

#include <cstdint>

#include "platform/export.h"

// Style bits, area codes, colour entries and notification codes of the dump control.

// The low six bits are the columns; bit k << 8 is the value-panel field of the same kind.
constexpr uint32_t DCS_ADDRESS = 0x1;
constexpr uint32_t DCS_HEX = 0x2;
constexpr uint32_t DCS_DEC = 0x4;
constexpr uint32_t DCS_BIN = 0x8;
constexpr uint32_t DCS_OCT = 0x10;
constexpr uint32_t DCS_ASCII = 0x20;
constexpr uint32_t DCS_FIELD_ADDRESS = 0x100;
constexpr uint32_t DCS_FIELD_HEX = 0x200;
constexpr uint32_t DCS_FIELD_DEC = 0x400;
constexpr uint32_t DCS_FIELD_BIN = 0x800;
constexpr uint32_t DCS_FIELD_OCT = 0x1000;
constexpr uint32_t DCS_FIELD_ASCII = 0x2000;
constexpr uint32_t DCS_COLUMN_LINES = 0x10000;
constexpr uint32_t DCS_WORDS = 0x20000;
constexpr uint32_t DCS_TITLES = 0x40000;
constexpr uint32_t DCS_READONLY = 0x80000;
constexpr uint32_t DCS_RANGE_SELECT = 0x100000;
constexpr uint32_t DCS_LITTLE_ENDIAN = 0x200000;
constexpr uint32_t DCS_HOT_TRACK = 0x400000;
constexpr uint32_t DCS_COLUMNS = 0x3F;
constexpr uint32_t DCS_FIELDS = 0x3F00;
/// The style of a new control: address, hex and character columns, every field but Oct, hot tracking.
constexpr uint32_t DCS_DEFAULT = 0x402F23;

/// Kinds (the low four bits of an area code); 0x10 marks a column, -1 is no area.
enum DumpKind : int { DK_ADDRESS = 1, DK_HEX, DK_DEC, DK_BIN, DK_OCT, DK_ASCII };
constexpr int DA_COLUMN = 0x10;
constexpr int DA_NONE = -1;
constexpr int AreaKind(int area) { return area & 0xF; }
constexpr bool IsColumnArea(int area) { return area >= 0 && (area & DA_COLUMN) != 0; }
/// A data column other than the address column.
constexpr bool IsValueColumn(int area) { return IsColumnArea(area) && AreaKind(area) != DK_ADDRESS; }
/// The column bit of kind k (1..6); the field bit is that << 8.
constexpr uint32_t KindBit(int kind) { return 1u << (kind - 1); }

/// Colour table entries.
enum DumpColour : int {
  DCC_TEXT = 0,
  DCC_BACKGROUND,
  DCC_CHANGED_TEXT,
  DCC_EDIT_TEXT,
  DCC_EDIT_BACKGROUND,
  DCC_INVALID_TEXT,
  DCC_INVALID_BACKGROUND,
  DCC_SELECTION,
  DCC_ADDRESS_TEXT,
  DCC_LINES,
  DCC_TITLE_TEXT,
  DCC_HOT_FRAME,
  DCC_COUNT
};

/// Notification codes of the control (its sender) and of its editor.
constexpr uint32_t DCN_VALUE_EDITED = 1124;
constexpr uint32_t DCN_TOP_CHANGED = 1125;
constexpr uint32_t DCN_CONTEXT_MENU = 1126;
constexpr uint32_t DCN_RANGE_SELECTED = 1127;
constexpr uint32_t NEN_CANCEL = 1126;
constexpr uint32_t NEN_ENTER = 1127;
constexpr uint32_t NEN_MOVE = 1128;
constexpr uint32_t NEN_FIELD = 1129;

/// Caret and editor commands: 0 cancel, 1 enter, 2..13 moves, 14..18 field switches.
enum DumpCommand : int {
  DCM_CANCEL = 0,
  DCM_ENTER,
  DCM_FIRST,
  DCM_LAST,
  DCM_ROW_START,
  DCM_ROW_END,
  DCM_PREV,
  DCM_NEXT,
  DCM_UP,
  DCM_DOWN,
  DCM_NEXT_FIELD,
  DCM_PREV_FIELD,
  DCM_PAGE_UP,
  DCM_PAGE_DOWN,
  DCM_HEX_FIELD,
  DCM_DEC_FIELD,
  DCM_BIN_FIELD,
  DCM_OCT_FIELD,
  DCM_ASCII_FIELD
};

/// Menu commands of the dump context menu, each toggling one column.
constexpr unsigned ID_DUMP_SHOW_HEX = 32776;
constexpr unsigned ID_DUMP_SHOW_BIN = 32777;
constexpr unsigned ID_DUMP_SHOW_ASCII = 32778;
constexpr unsigned ID_DUMP_SHOW_OCT = 32779;
constexpr unsigned ID_DUMP_SHOW_DEC = 32780;
constexpr unsigned ID_DUMP_SHOW_ADDR = 32781;

/// The titles of the columns and fields, by kind - 1: "Addr", "Hex", "Dec", "Bin", "Oct", "Ascii".
TALVEX_EXPORT extern const char* const DumpFieldTitles[6];
