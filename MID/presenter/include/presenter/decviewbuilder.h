#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/export.h"
#include "presenter/viewcolumns.h"

class CDecRes;
class CMultiStkDec;
class CStkManager;
class CTrcFileReaderInterface;
class SessionInterface;
struct _CtiNodeInfo;
struct _SFrame;
struct _SIE_Value;

namespace presenter_detail {
struct BuilderState;
}

/// One message-overview row, in the builder's row arena.
struct _SMoColumnInfo {
  int decodeResult;     ///< the decoder's result for the frame (0: decoded without error, -1: not decoded)
  uint32_t cellCount;   ///< cells made
  uint32_t textColour;  ///< COLORREF of the row's text
  uint32_t backgroundColour;  ///< COLORREF of the row's background
  uint8_t bold;               ///< non-zero: bold text
  CMOColorCfg* rule;          ///< the colour rule that gave the colours; NULL for the defaults
  char** cells;               ///< cellCount NUL-terminated texts (an empty cell is an empty text)
};

/// Kinds of message-tree nodes (`_SMtNodeInfo::kind`).
enum : int32_t {
  MT_NODE_ROOT = 0,      ///< the root: the frame, its stack and the decode's outcome
  MT_NODE_PROTOCOL = 1,  ///< one protocol of the decode chain
  MT_NODE_COMPOUND = 2,  ///< an element whose catalogue node is a compound
  MT_NODE_ELEMENT = 3,   ///< any other element
};

/// One message-tree node, in the builder's tree arena. Bit numbers count from bit 0 of the frame's
/// first captured byte.
struct _SMtNodeInfo {
  int32_t kind;            ///< MT_NODE_*
  uint8_t lsbFirst;        ///< non-zero when the value's bits count from the least significant end
  uint8_t error;           ///< elements and protocols: the length decoding error (cut short) flag;
                           ///< the root: the low byte of the decoder's result
  int32_t beginBit;        ///< first bit of the value
  int32_t endBit;          ///< last bit of the value; -1 on the root
  char* text;              ///< the node's own text (protocol name or element identifier)
  int32_t stackId;         ///< elements: the frame's stack index
  int32_t protocolId;      ///< the protocol's id in its stack
  int32_t ieId;            ///< elements: the catalogue node id (0 on protocol nodes)
  int32_t childCount;      ///< entries of children
  _SMtNodeInfo* children;  ///< childCount nodes
  int32_t columnCount;     ///< entries of columnTexts (elements: one per enabled and shown tree column)
  char** columnTexts;      ///< one text per column slot, in column order; NULL for the tree column
  char* title;             ///< the root's title; NULL on other nodes
  uint8_t reserved;        ///< 0
};

/// The dump of the frame shown with a message tree: a copy of its captured bytes in the tree arena.
struct _SMdViewInfo {
  uint32_t length;       ///< captured length of the frame
  unsigned char* bytes;  ///< the captured bytes (NULL when length is 0)
};

/// Turns frames of one frame source (the session trace or a result file) into what the decoder
/// views show: message-overview rows, the message tree and dump of a selected frame, and the texts
/// of IE values. Keeps the message-overview and message-tree column definitions and the colour
/// rules. Rows are made in an arena of their own without any heap allocation, and the whole row is
/// dropped by resetting one cursor; the tree and dump live in a second arena. What a call hands out
/// stays valid until the next call of the same kind on the same builder.
///
/// Rows and trees are decoded by two decoders of the builder's own, so the selected frame's decode
/// result, its message tree and its dump stay intact while the list paints further rows.
///
/// A builder serves one caller at a time and takes no lock; its frame source must not be read by
/// another thread while the builder reads it.
class TALVEX_EXPORT CDecViewBuilder : public IMOColorConfigInterface {
 public:
  /// Arena sizes that the session passes: tree nodes, tree text bytes, row bytes.
  static constexpr unsigned long kSessionTreeNodes = 65536;
  static constexpr unsigned long kSessionTreeTextBytes = 2097152;
  static constexpr unsigned long kSessionRowBytes = 16384;
  /// The frame-length argument of FormatMtMoColumnIeValue that means "not given".
  static constexpr uint32_t kFrameLengthNotGiven = 0xFFFFFFFF;

  /// A builder over the frame source (not owned; may be NULL, then every frame is missing) that
  /// decodes with the session's stacks through the process-wide stack catalogue. The tree arena
  /// holds treeNodes nodes plus treeTextBytes of texts (and a copy of the frame), the row arena
  /// rowBytes (sizes as counted for 4-byte pointers; scaled inside). The new builder holds the
  /// default columns (overview: frame number, time stamp, last message, last protocol; tree: the
  /// nine types, types 0-4 shown) and no colour rule. NULL without a session, when the decoder
  /// cannot be made or memory runs out.
  static CDecViewBuilder* CreateInstance(SessionInterface* session, CTrcFileReaderInterface* source,
                                         unsigned long treeNodes, unsigned long treeTextBytes,
                                         unsigned long rowBytes);
  /// The same with the stacks instanced through `stacks` (which must outlive the builder).
  static CDecViewBuilder* CreateInstance(SessionInterface* session, CTrcFileReaderInterface* source,
                                         unsigned long treeNodes, unsigned long treeTextBytes,
                                         unsigned long rowBytes, CStkManager* stacks);
  /// Frees the column records, the colour rules, the decoders and the arenas, then the builder.
  void DeleteInstance();

  /// out = the overview row of frame frameNo: read from the source, decoded, one cell per enabled
  /// overview column in list order (cells that no longer fit the row arena are left out), coloured
  /// by the last matching colour rule (else MO_DEFAULT_TEXT_COLOUR on MO_DEFAULT_BACKGROUND_COLOUR).
  /// 0; -1 (out NULL) when the source has no such frame or the row arena cannot hold a row.
  int GetMoViewInfo(uint64_t frameNo, _SMoColumnInfo*& out);

  /// root = the message tree of frame frameNo, dump = its bytes; both in the tree arena. The
  /// frame's decode result becomes the current one. 0; -1 when the source has no such frame (root
  /// then points at an empty root and dump at an empty dump). Parts that do not fit the tree arena
  /// are left out (NULL with a count of 0).
  int GetMtMdViewInfo(uint64_t frameNo, _SMtNodeInfo*& root, _SMdViewInfo*& dump);

  /// Replaces stack stackIndex of the builder's decoders by a fresh instance of the named stack
  /// (CMultiStkDec::ReloadStk). 0, or -1 when it cannot be loaded (the old stack stays).
  int ReloadProtocolStk(unsigned stackIndex, const char* stackName);
  /// The decoder of the overview rows.
  CMultiStkDec* GetMultiStkDecRef();
  /// The decode result of the frame of the last GetMtMdViewInfo (the selected message); NULL
  /// before the first one or when that frame could not be decoded at all. Valid until the next
  /// GetMtMdViewInfo.
  CDecRes* GetCurrentDecRes();
  /// Writes into out (size bytes, NUL included) the text of the first value of IE ieId of protocol
  /// protocolId in the current decode result, formatted by the IE's catalogue node. 0; -1 (out
  /// empty) when there is no current decode result, the IE has no value, the protocol is not in
  /// the result's stack or has no catalogue, or the catalogue has no such node. The first argument
  /// is not used.
  int GetIeValueStrInCurrentSelMsg(unsigned long unused, unsigned long protocolId, unsigned long ieId,
                                   char* out, int size);

  /// Writes the display text of value, decoded with catalogue node `node`, into out (size bytes,
  /// NUL included): named values, numbers, or forms of the value's bytes (text, hexadecimal or
  /// decimal octets, addresses, digit strings, labels, domain names) by the node's type.
  /// frame: the captured bytes the value was decoded from (its bit numbers count from there);
  /// protocolId and decRes: the protocol and decode result that a domain name's compression
  /// pointers are resolved against (-1 and NULL when there are none: a pointer then ends the name
  /// as an error). frameLength: the bytes at frame. Nothing is ever read outside them; when it is
  /// not given, it is the frame of decRes when frame is that frame's bytes, else the bytes up to
  /// the value's end. A NULL value leaves out unchanged; a NULL node gives an empty text.
  static void FormatMtMoColumnIeValue(const _CtiNodeInfo* node, const _SIE_Value* value, char* out, int size,
                                      const unsigned char* frame, unsigned protocolId, CDecRes* decRes,
                                      uint32_t frameLength = kFrameLengthNotGiven);
  /// Writes the value's bits in the current frame (that of the last GetMtMdViewInfo) into out (at
  /// most 20 characters): each byte shown as eight binary digits, bits outside the value as "-";
  /// a value over more than two bytes shows its first and last byte around " ** ". Empty when
  /// there is no current frame or the value's bytes are not all in it.
  void FormatBinForIeValue(const _SIE_Value* value, char* out, int size);
  /// Writes the four binary digits of one hexadecimal digit (either letter case) into out[0..3],
  /// without a terminating NUL; any other character writes nothing.
  static void ConvertHexToBinChars(char hex, char* out);

  /// n zeroed bytes (8-byte aligned) from the row arena; NULL when fewer are free or n is 0.
  void* AllocMemMo(unsigned long n);
  /// n zeroed bytes (8-byte aligned) from the tree arena; NULL when fewer are free or n is 0.
  void* AllocMemMt(unsigned long n);
  /// Empties the row arena.
  void ResetMemMo();
  /// Empties the tree arena.
  void ResetMemMt();

  /// The builder's own column lists, in display order; callers read them and change the records
  /// in place.
  void GetMtMoColumnInfoRef(std::vector<_SMoColumn*>*& moColumns, std::vector<_SMtColumn*>*& mtColumns);
  /// Appends a copy of column. 0; -1 when an equal column is listed (IsEqualMoColumn).
  int AddMoColumn(const _SMoColumn& column);
  /// Appends a copy of column. 0.
  int AddMtColumn(const _SMtColumn& column);
  /// Changes nothing; 0.
  int DelMoColumn(_SMoColumn* column);
  /// Changes nothing; 0.
  int DelMtColumn(_SMtColumn* column);
  /// The overview list becomes copies of the given records (which may be the builder's own); the
  /// old records are freed. A NULL list or NULL entries are skipped. 0.
  int ApplyNewMoColumn(std::vector<_SMoColumn*>* columns);
  /// The tree list becomes copies of the given records followed by the old columns that were not
  /// shown, in their old order; the old shown columns are freed. 0.
  int ApplyNewMtColumn(std::vector<_SMtColumn*>* columns);
  /// Writes the display name of column into it (cut to 63 characters): the fixed names of types
  /// 0, 1, 2 and 4; for an IE column the IE's internal unique name, else its comments, else
  /// MO_IE_NAME_NOT_DEFINED, looked up in the catalogue of its protocol in its stack of the row
  /// decoder. Other types keep their name. 0; -1 for a NULL column.
  int GetMoColumnName(_SMoColumn* column);
  /// Writes the fixed name of tree column types 0-8 into column; other types keep theirs. 0; -1
  /// for a NULL column.
  int GetMtColumnName(_SMtColumn* column);
  /// True when both columns have the same type and, for IE columns, the same stack, protocol and
  /// IE ids.
  static bool IsEqualMoColumn(const _SMoColumn& a, const _SMoColumn& b);

  CMOColorCfg* CreateMOColorCfg() override;
  int DeleteMOColorCfg(CMOColorCfg* rule) override;
  int GetMOColorCfgList(std::vector<CMOColorCfg*>*& out) override;
  bool IsExisted(CMOColorCfg& rule) override;

  CDecViewBuilder(const CDecViewBuilder&) = delete;
  CDecViewBuilder& operator=(const CDecViewBuilder&) = delete;

 protected:
  virtual ~CDecViewBuilder();

 private:
  CDecViewBuilder(SessionInterface* session, CTrcFileReaderInterface* source, CStkManager* stacks);
  /// Lays out both arenas; false when memory runs out.
  bool InitArenas(unsigned long treeNodes, unsigned long treeTextBytes, unsigned long rowBytes);
  /// The default overview and tree columns.
  void AddDefaultColumns();
  /// Cell text of one overview column for the row being made.
  void MakeCell(const _SMoColumn& column, _SFrame* frame, CDecRes* res, char* cell, int room);
  /// Gives the row the colours of the last matching rule.
  void ColourRow(_SMoColumnInfo& row, _SFrame* frame, CDecRes* res);
  /// The tree decoder, made on first use; NULL when it cannot be made.
  CMultiStkDec* TreeDecoder();
  /// Decodes frame with decoder; -1 and res NULL for a stack index the session does not have.
  int DecodeFrame(CMultiStkDec& decoder, _SFrame* frame, CDecRes*& res);

  CTrcFileReaderInterface* m_pSource;      // not owned
  CMultiStkDec* m_pDecoder = nullptr;      // decodes the overview rows; owned
  CMultiStkDec* m_pTreeDecoder = nullptr;  // decodes the selected frame; owned, made on first use
  std::unique_ptr<presenter_detail::BuilderState> m_state;  // arenas, current frame copy, scratch
  std::vector<_SMoColumn*> m_moColumns;                     // owned records
  std::vector<_SMtColumn*> m_mtColumns;                     // owned records
  std::vector<CMOColorCfg*> m_colorRules;                   // owned records
  SessionInterface* m_pSession;                             // not owned
  CStkManager* m_pStkManager;           // the stack catalogue the decoders instance through
  CDecRes* m_pCurrentDecRes = nullptr;  // the selected frame's, from the tree decoder
};
