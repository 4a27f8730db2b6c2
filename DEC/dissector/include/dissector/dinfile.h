#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"

/// Decoder program files (.din): the compiled decoding program of one protocol.
///
/// File layout (little-endian, no padding between records):
///   0     u32 DIN_MAGIC_1, 4 u32 DIN_MAGIC_2
///   8     _DIN_FILE_HDR_Struct (884 bytes), then zeros up to DIN_HEADER_BLOCK_SIZE
///   4104  constCount constant records of DIN_VARIANT_RECORD_SIZE bytes; a record of type
///         DIN_VARIANT_TEXT is followed at once by its length text bytes
///         varCount variable records of DIN_VARIANT_RECORD_SIZE bytes, no text
///         instructionCount instructions of DIN_INSTRUCTION_SIZE bytes
/// A variant record is u32 type, u32 value (text length for type 3) and a u32 written as zero.

/// First and second magic word of a program file.
constexpr uint32_t DIN_MAGIC_1 = 0x2DF77591;
constexpr uint32_t DIN_MAGIC_2 = 0x59C22C3D;
/// Bytes of the header block: the two magic words, the header and zero fill.
constexpr size_t DIN_HEADER_BLOCK_SIZE = 4104;
/// Bytes of a constant or variable record in the file (the text pointer is not stored).
constexpr size_t DIN_VARIANT_RECORD_SIZE = 12;
/// Bytes of an instruction record in the file and in memory.
constexpr size_t DIN_INSTRUCTION_SIZE = 9;
/// Largest IE id count a program may declare: IE ids are 16-bit operands.
constexpr uint32_t DIN_MAX_IE_ID_COUNT = 65536;
/// The format word the compiler writes.
constexpr uint32_t DIN_FORMAT_WORD = 1;

/// Types of a constant or variable.
enum : uint32_t {
  DIN_VARIANT_NUMBER = 1,   ///< a number held in value
  DIN_VARIANT_NUMBER2 = 2,  ///< a number held in value (the second numeric type of the format)
  DIN_VARIANT_TEXT = 3,     ///< a text of value bytes at text
};

#pragma pack(push, 1)
/// The program header (884 bytes) as it lies at file offset 8. Texts are zero-padded and not
/// terminated when they fill their field. The decoding engine reads only the four counts.
struct _DIN_FILE_HDR_Struct {
  uint32_t formatWord;           ///< DIN_FORMAT_WORD as the compiler writes it; not checked
  char organization[32];         ///< organisation of the protocol declaration
  char description[256];         ///< description of the protocol declaration
  char declarationText[15];      ///< text attribute of the protocol declaration
  uint8_t reserved307;           ///< 0
  uint8_t declarationBytes[16];  ///< byte-string attribute of the protocol declaration
  uint8_t lsbFirst;              ///< non-zero: least-significant-bit-first protocol
  uint8_t reserved325[31];       ///< 0
  uint32_t constCount;           ///< records in the constant table
  uint32_t varCount;             ///< records in the variable table
  uint32_t ieIdCount;            ///< size of the protocol's IE id space (the catalogue's node count)
  uint32_t instructionCount;     ///< records in the instruction array
  uint8_t reserved372[512];      ///< 0
};

/// One virtual-machine instruction: 9 bytes, packed, the same in memory and in the file.
/// Members are unaligned: copy them, never bind a reference or pointer to one.
struct _SInstruction {
  uint8_t opcode;  ///< _EOpCode (dissector/opcodes.h)
  uint16_t a;      ///< operand a (an IE id or register number)
  uint16_t b;      ///< operand b (an IE id, register number or multiplier)
  uint32_t c;      ///< operand c (a bit multiplier for reads, an instruction index for jumps)
};
#pragma pack(pop)

static_assert(sizeof(_DIN_FILE_HDR_Struct) == 884);
static_assert(offsetof(_DIN_FILE_HDR_Struct, organization) == 4);
static_assert(offsetof(_DIN_FILE_HDR_Struct, description) == 36);
static_assert(offsetof(_DIN_FILE_HDR_Struct, declarationText) == 292);
static_assert(offsetof(_DIN_FILE_HDR_Struct, declarationBytes) == 308);
static_assert(offsetof(_DIN_FILE_HDR_Struct, lsbFirst) == 324);
static_assert(offsetof(_DIN_FILE_HDR_Struct, constCount) == 356);
static_assert(offsetof(_DIN_FILE_HDR_Struct, varCount) == 360);
static_assert(offsetof(_DIN_FILE_HDR_Struct, ieIdCount) == 364);
static_assert(offsetof(_DIN_FILE_HDR_Struct, instructionCount) == 368);
static_assert(offsetof(_DIN_FILE_HDR_Struct, reserved372) == 372);
static_assert(sizeof(_SInstruction) == DIN_INSTRUCTION_SIZE);
static_assert(offsetof(_SInstruction, a) == 1);
static_assert(offsetof(_SInstruction, b) == 3);
static_assert(offsetof(_SInstruction, c) == 5);

/// A constant or variable of a program in memory. In the file it is a 12-byte record without the
/// pointer (DIN_VARIANT_RECORD_SIZE); this struct never goes to disk as it stands.
struct _SVariant {
  uint32_t type;   ///< DIN_VARIANT_NUMBER, DIN_VARIANT_NUMBER2 or DIN_VARIANT_TEXT
  uint32_t value;  ///< the number; for a text, its length in bytes
  char* text;      ///< a text's bytes (exactly value bytes, no terminator); NULL for numbers
};

/// A decoder program in memory: what the compiler hands to CDinFile::WriteFile and what
/// CDinFile::ReadFile gives. Arrays are contiguous; each is NULL when its count is 0.
struct _DinInputInfo {
  _DIN_FILE_HDR_Struct* header;  ///< the header with the four counts
  _SInstruction* instructions;   ///< header->instructionCount instructions
  _SVariant* constants;          ///< header->constCount constants; constant i is IE id i
  _SVariant* variables;          ///< header->varCount variables (type only; value 0, text NULL)
};

namespace dissector_detail {
struct DinProgram;
}

/// Reads and writes program files. Made only by CreateInstance and freed only by Delete. After a
/// read the program is only read, and several threads may decode with it at once.
class TALVEX_EXPORT CDinFile {
 public:
  /// A new empty object; NULL when memory is exhausted.
  static CDinFile* CreateInstance();
  /// Destroys the object and the program it read.
  void Delete();

 protected:
  virtual ~CDinFile();

 public:
  /// Writes a complete program file from info (counts from info->header). Returns 0, or -1 when
  /// path, info or its header is NULL, an array with a non-zero count is NULL (nothing is created
  /// then), or the file cannot be created or not every byte could be written.
  int WriteFile(const char* path, _DinInputInfo* info);

  /// Reads a complete program file into a new program that this object owns until its next read or
  /// its deletion; out receives it. Returns 0, or -1 with out NULL when the file cannot be opened
  /// (an earlier program then stays), and -1 with out NULL and no program kept when the header
  /// block is short or has wrong magic words, the IE id count exceeds DIN_MAX_IE_ID_COUNT, or a
  /// count or text length reaches beyond the file's bytes.
  int ReadFile(const char* path, _DinInputInfo*& out);

  /// Reads and checks only the header block of path and keeps the path for ReLoad. out points into
  /// this object (valid while it lives and until its next header read). 0, or -1 with out NULL.
  int FetchFileHeader(const char* path, _DIN_FILE_HDR_Struct*& out);

  /// ReadFile on the path kept by the last FetchFileHeader; the program is then taken from
  /// GetDinInputInfo. -1 when no path was kept or the read fails.
  int ReLoad();

  /// The owned program; NULL before the first successful read and after a failed one.
  _DinInputInfo* GetDinInputInfo();

  CDinFile(const CDinFile&) = delete;
  CDinFile& operator=(const CDinFile&) = delete;

 private:
  CDinFile();

  /// Frees the owned program and clears it.
  void FreeDinInput();

  std::unique_ptr<dissector_detail::DinProgram> content_;  ///< the program of the last successful read
  _DIN_FILE_HDR_Struct fetched_{};                         ///< header of the last header fetch
  std::string path_;                                       ///< path kept by FetchFileHeader, for ReLoad
};
