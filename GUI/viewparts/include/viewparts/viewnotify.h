#pragma once

#include <cstdint>

/// The records of the two messages that tie the message overview, the message tree and the dump
/// together (numbers in viewparts/winmessages.h). Both are sent, never posted: the record is the
/// sender's and valid only during the send.

class CDecViewBuilder;
class CTrcFileReaderInterface;
struct _SMdViewInfo;
struct _SMtNodeInfo;

/// WM_MO_LIST_NOTIFY codes.
constexpr int32_t MO_NOTIFY_SELECTED = 1;        ///< a message is selected
constexpr int32_t MO_NOTIFY_SOURCE_CHANGED = 2;  ///< the frame source changed

/// lParam of WM_MO_LIST_NOTIFY (wParam 0).
struct SMoListNotify {
  int32_t code = 0;         ///< MO_NOTIFY_*
  int32_t row = 0;          ///< code 1: the message's row in its frame source
  int32_t senderValue = 0;  ///< code 1: the sender's own; no handler reads it
  // Code 1, filled by the message-overview view before it forwards the record; the tree and
  // bytes live in the builder's arena until its next call of the same kind.
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* bytes = nullptr;
  const uint64_t* messageNo = nullptr;
  // Code 2.
  CTrcFileReaderInterface* source = nullptr;
  CDecViewBuilder* builder = nullptr;
};

/// WM_MT_VIEW_NOTIFY codes.
constexpr int32_t MT_NOTIFY_GET_BUILDER = 1;   ///< the tree pane asks for the builder
constexpr int32_t MT_NOTIFY_ADD_COLUMN = 2;    ///< add an overview column for node's IE
constexpr int32_t MT_NOTIFY_REPAINT = 3;       ///< repaint the overview list
constexpr int32_t MT_NOTIFY_SELECTED_ROW = 4;  ///< the first selected overview row into value
constexpr int32_t MT_NOTIFY_RUN_FILTERS = 5;   ///< run the display filters; value: the run target

/// lParam of WM_MT_VIEW_NOTIFY (wParam 0). The sender presets *result to -1.
struct SMtViewNotify {
  int32_t code = 0;                    ///< MT_NOTIFY_*
  const _SMtNodeInfo* node = nullptr;  ///< code 2: the chosen tree node
  CDecViewBuilder* builder = nullptr;  ///< code 1: receives the builder of the shown source
  int* value = nullptr;                ///< codes 4 and 5: see the codes
  int* result = nullptr;               ///< the owner's answer; 0 when handled
};
