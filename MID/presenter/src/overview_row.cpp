// Message-overview rows: one cell per enabled overview column and the row's colours, made in the
// row arena without touching the heap.

#include <time.h>

#include <cstring>
#include <string_view>

#include "Nucleus/frame.h"
#include "builder_state.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "text_out.h"

using namespace presenter_detail;

namespace {

// Bytes of a cell by column type.
int CellRoom(uint32_t type) {
  // Rooms include the terminating NUL. A 64-bit frame number has at most 20 digits, so 32 bytes
  // hold it whole.
  switch (type) {
    case MO_COLUMN_FRAME_NO:
      return 32;
    case MO_COLUMN_TIME_STAMP:
      return 64;
    default:
      return 128;
  }
}

// The last protocol of the decode that res holds: the end of its chain, found once per row (the
// message and protocol columns both need it).
CProtocol* LastProtocol(CDecRes* res, const _SFrame* frame, BuilderState& s) {
  // The flag is kept apart from the pointer because null is a valid answer: a frame without a
  // decode or with an empty chain is then not looked at again for the second column.
  if (s.rowLastKnown) return s.rowLast;
  CProtocol* last = nullptr;
  if (res != nullptr)
    WalkDecodeChain(res->GetStk(), frame->firstProtocolId, s.seen, [&](CProtocol* p) { last = p; });
  s.rowLast = last;
  s.rowLastKnown = true;
  return last;
}

// The first value of the first message-type IE of the protocol that the decode holds.
void MessageType(CDecRes* res, CProtocol* protocol, FrameBytes bytes, char* cell, int room) {
  if (protocol == nullptr || protocol->GetProtocolType() != PROTOCOL_TYPE_DIN) return;
  CCtiFile* cti = protocol->GetCtiFile();
  const std::vector<_CtiNodeInfo*>* types = cti != nullptr ? cti->GetMsgTypeCtiNode() : nullptr;
  if (types == nullptr) return;
  const uint32_t id = protocol->GetProtocolId();
  for (const _CtiNodeInfo* node : *types) {
    _SIE_Value* value = nullptr;
    // Nodes without an id or without a value in this decode are passed over, so the cell shows the
    // first candidate that the message really carries. When none does, the cell stays the empty
    // text that MakeCell prepared.
    if (node == nullptr || node->id == CTI_NO_ID || res->GetIeValue(id, node->id, value) != 0) continue;
    FormatIeValue(*node, *value, cell, room, bytes, PointerBaseOf(res, id));
    return;
  }
}

}  // namespace

// The row, its cell array and its texts live in the row arena, which the next call resets, so a
// caller must use or copy them before asking for another row. A failed decode still gives a row,
// with the result stored in it; -1 with a null out means no source, no frame or no room for the
// row itself.
int CDecViewBuilder::GetMoViewInfo(uint64_t frameNo, _SMoColumnInfo*& out) {
  out = nullptr;
  _SFrame* frame = nullptr;
  if (m_pSource == nullptr || m_pSource->GetFrame(frameNo, &frame) != 0 || frame == nullptr) return -1;

  ViewArena& arena = m_state->rows;
  arena.Reset();
  auto* row = static_cast<_SMoColumnInfo*>(arena.Alloc(sizeof(_SMoColumnInfo)));
  if (row == nullptr) return -1;
  CDecRes* res = nullptr;
  row->decodeResult = DecodeFrame(*m_pDecoder, frame, res);
  m_state->rowLastKnown = false;

  uint32_t enabled = 0;
  for (const _SMoColumn* column : m_moColumns)
    if (column->enabled) ++enabled;
  row->cells = arena.AllocArray<char*>(enabled);
  if (row->cells != nullptr) {
    for (const _SMoColumn* column : m_moColumns) {
      if (!column->enabled) continue;
      const int room = CellRoom(column->type);
      auto* cell = static_cast<char*>(arena.Alloc(uint64_t(room)));
      if (cell == nullptr) break;
      MakeCell(*column, frame, res, cell, room);
      // cellCount starts at 0 because the arena zeroes the row. It counts finished cells, not
      // enabled columns: with four columns and room for three texts, it ends at 3 and the fourth
      // pointer stays null.
      row->cells[row->cellCount++] = cell;
    }
  }
  ColourRow(*row, frame, res);
  out = row;
  return 0;
}

void CDecViewBuilder::MakeCell(const _SMoColumn& column, _SFrame* frame, CDecRes* res, char* cell, int room) {
  TextOut text(cell, room);
  char digits[24];
  switch (column.type) {
    case MO_COLUMN_FRAME_NO:
      text.Append(Decimal(frame->frameNo, digits));
      return;
    case MO_COLUMN_TIME_STAMP: {
      BuilderState& s = *m_state;
      // Frames of the same second reuse the formatted clock text, which saves a local time
      // conversion per row. clockValid covers the first use, when clockSeconds means nothing yet.
      if (!s.clockValid || s.clockSeconds != frame->seconds) {
        const time_t seconds = time_t(frame->seconds);
        struct tm local {};
        if (localtime_r(&seconds, &local) == nullptr ||
            strftime(s.clockText, sizeof s.clockText, "%H:%M:%S", &local) == 0)
          s.clockText[0] = '\0';
        s.clockSeconds = frame->seconds;
        s.clockValid = true;
      }
      text.Append(std::string_view(s.clockText));
      text.Append(',');
      // Padding keeps the fraction right: 1234 microseconds become 001234, so the cell ends in
      // ",001234" and not ",1234".
      text.Append(ZeroPadded(frame->microseconds, 6, digits));
      return;
    }
    case MO_COLUMN_LAST_MESSAGE:
      if (res != nullptr) MessageType(res, LastProtocol(res, frame, *m_state), BytesOf(frame), cell, room);
      return;
    case MO_COLUMN_IE_VALUE:
      if (res != nullptr && frame->stackIndex == column.stackId &&
          res->IsIePresent(column.protocolId, column.ieId))
        FormatFirstIeValue(res, BytesOf(frame), column.protocolId, column.ieId, cell, room);
      return;
    case MO_COLUMN_LAST_PROTOCOL:
      if (CProtocol* last = LastProtocol(res, frame, *m_state)) text.AppendCString(last->GetProtocolName());
      return;
    default:
      return;
  }
}

void CDecViewBuilder::ColourRow(_SMoColumnInfo& row, _SFrame* frame, CDecRes* res) {
  row.textColour = MO_DEFAULT_TEXT_COLOUR;
  row.backgroundColour = MO_DEFAULT_BACKGROUND_COLOUR;
  row.bold = 0;
  row.rule = nullptr;
  if (res == nullptr) return;
  char text[64];
  // The loop runs on after a match, so a later rule replaces the colours of an earlier one.
  for (CMOColorCfg* rule : m_colorRules) {
    if (rule->sourceType != MO_COLOR_SOURCE_STACK || rule->stackId != frame->stackIndex ||
        rule->protocolId == MO_NO_ID)
      continue;
    bool match;
    if (rule->ieId == MO_NO_ID) {
      match = res->IsProtocolPresent(rule->protocolId);
    } else {
      const size_t targetLength = strnlen(rule->targetValue, sizeof rule->targetValue);
      // text is shared by the rules, so it is read only after the formatter returned 0 for this
      // one. An empty text or an empty target counts as no match.
      match = res->IsIePresent(rule->protocolId, rule->ieId) &&
              FormatFirstIeValue(res, BytesOf(frame), rule->protocolId, rule->ieId, text, int(sizeof text)) ==
                  0 &&
              text[0] != '\0' && targetLength != 0 &&
              std::string_view(text) == std::string_view(rule->targetValue, targetLength);
    }
    if (!match) continue;
    row.textColour = rule->textColour;
    row.backgroundColour = rule->backgroundColour;
    row.bold = rule->bold;
    row.rule = rule;
  }
}
