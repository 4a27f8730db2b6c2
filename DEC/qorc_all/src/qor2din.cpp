/*
 * Turns a parsed tree into a decoder program: a header, an instruction list and the tables of
 * constants and variables. The tables are filled first, which also rejects values the program
 * cannot hold, and then the generator writes its instructions through an emitter. Counts and
 * pointers are set only after the instructions have moved to their final place. Each program is
 * one heap object that made_ owns under the address handed out, until Free or the end of the
 * generator object.
 */
#include "qorcompile/qor2din.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "din_emitter.h"
#include "qor2din_gen.h"
#include "qorcompile/compiler_log.h"
#include "qorparse/qortree.h"
#include "qortree_util.h"

/// Everything one generated program owns; the input handed out is its first member.
struct CQor2Din::Program {
  _DinInputInfo info{};
  _DIN_FILE_HDR_Struct header{};
  std::vector<_SInstruction> instructions;
  std::vector<_SVariant> constants;
  std::vector<_SVariant> variables;
  std::vector<std::unique_ptr<char[]>> texts;  // the bytes of the text constants
};

namespace {

// Adds no terminator: a text that fills its field ends without a zero byte, and a shorter one
// relies on the header having been zeroed.
void CopyText(char* dst, size_t capacity, const std::string& src) {
  std::memcpy(dst, src.data(), std::min(capacity, src.size()));
}

void FillHeader(const _SQorTree& tree, _DIN_FILE_HDR_Struct& h) {
  std::memset(&h, 0, sizeof h);
  h.formatWord = DIN_FORMAT_WORD;
  if (const _SQorDeclaration* d = tree.Declaration()) {
    CopyText(h.organization, sizeof h.organization, d->organization);
    CopyText(h.description, sizeof h.description, d->description);
    CopyText(h.declarationText, sizeof h.declarationText, d->text);
    std::memcpy(h.declarationBytes, d->bytes, sizeof h.declarationBytes);
    h.lsbFirst = d->lsbFirst ? 1 : 0;
  }
  h.ieIdCount = tree.idCount;
}

// Constant i of the tree becomes record i: numbers and byte strings of up to 32 bits as numbers
// (a byte string as the number it spells, as the catalogue has it), strings as texts.
bool FillConstants(const _SQorTree& tree, CQor2Din::Program& p) {
  // No constant may be skipped, since record i has to stay constant i. One that cannot be
  // converted fails the whole program instead.
  p.constants.reserve(tree.constants.size());
  for (const _SQorNode* c : tree.constants) {
    if (!c) return false;
    _SVariant v{DIN_VARIANT_NUMBER, 0, nullptr};
    switch (c->value.record) {
      case QOR_REC_NUMBER:
        v.value = uint32_t(c->value.number);
        break;
      case QOR_REC_BYTES:
        if (c->value.bitCount > 32 || c->value.bytes.size() > 4) return false;
        v.value = qortree::ByteStringNumber(c->value);
        break;
      case QOR_REC_STRING: {
        const std::string& bytes = c->value.bytes;
        if (bytes.size() > UINT32_MAX) return false;
        // The array starts zeroed, so the extra byte ends the text. An empty text still gets a
        // non-null pointer, with length 0.
        p.texts.push_back(std::make_unique<char[]>(bytes.size() + 1));
        std::memcpy(p.texts.back().get(), bytes.data(), bytes.size());
        v.type = DIN_VARIANT_TEXT;
        // For a text, value holds the length in bytes, so zero bytes inside it are kept.
        v.value = uint32_t(bytes.size());
        v.text = p.texts.back().get();
        break;
      }
      default:
        return false;
    }
    p.constants.push_back(v);
  }
  return true;
}

// A variable holds a number of at most 32 bits or a text, judged by its definition.
bool FillVariables(const _SQorTree& tree, CQor2Din::Program& p) {
  p.variables.reserve(tree.variables.size());
  for (const _SQorNode* var : tree.variables) {
    const _SQorNode* def = var ? qortree::FollowReferences(var) : nullptr;
    if (!def) return false;
    const _SQorNode* size = def->size.get();
    const bool numberSize = size && size->value.record == QOR_REC_NUMBER;
    // 0 stands for "no usable type" and leads to the failure after the switch.
    uint32_t type = 0;
    switch (def->meta) {
      case QOR_META_BINBIT:
      case QOR_META_DECBIT:
        // Without a size the field is a single unit. A size of 32 bits passes and 33 fails, as
        // does a size that is an expression. For the byte types below, the limit of 4 bytes is the
        // same 32 bits.
        if (!size || (numberSize && size->value.number < 33)) type = DIN_VARIANT_NUMBER;
        break;
      case QOR_META_HEXBYTE:
      case QOR_META_DECBYTE:
        if (!size || (numberSize && size->value.number < 5)) type = DIN_VARIANT_NUMBER;
        break;
      case QOR_META_STRING:
        type = DIN_VARIANT_TEXT;
        break;
      default:
        break;
    }
    if (type == 0) return false;
    p.variables.push_back(_SVariant{type, 0, nullptr});
  }
  return true;
}

}  // namespace

CQor2Din::CQor2Din() = default;
CQor2Din::~CQor2Din() = default;

bool CQor2Din::Generate(_SQorTree* root, _DinInputInfo*& out) {
  out = nullptr;
  if (!root) return false;
  if (!root->packet) {
    QorCompilerLog()(QOR_LOG_MESSAGE, "Warning:No packet defined in %s!\n", qortree::FirstFileName(*root));
    return false;
  }
  try {
    auto p = std::make_unique<Program>();
    FillHeader(*root, p->header);
    if (!FillConstants(*root, *p) || !FillVariables(*root, *p)) return false;
    qor2din::DinEmitter emitter;
    qor2din::Generator generator(*root, emitter);
    if (!generator.Run()) return false;
    // Moving the instructions out leaves the emitter without them, so this must follow Run, and
    // data() must be read after it.
    p->instructions = std::move(emitter.Code());
    if (p->instructions.size() > UINT32_MAX) return false;
    p->header.constCount = uint32_t(p->constants.size());
    p->header.varCount = uint32_t(p->variables.size());
    p->header.instructionCount = uint32_t(p->instructions.size());
    p->info.header = &p->header;
    p->info.instructions = p->instructions.data();
    p->info.constants = p->constants.empty() ? nullptr : p->constants.data();
    p->info.variables = p->variables.empty() ? nullptr : p->variables.data();
    // The address is read before ownership moves; the program itself stays in place, so its inner
    // pointers remain valid.
    _DinInputInfo* info = &p->info;
    made_.emplace(info, std::move(p));
    out = info;
    return true;
  } catch (const std::bad_alloc&) {
    QorCompilerLog()(QOR_LOG_WARNING, "error: out of memory while building the decoder program\n");
    return false;
  }
}

// Ends the life of everything reachable through info, including instructions and texts. Null is
// ignored.
void CQor2Din::Free(_DinInputInfo* info) {
  if (info) made_.erase(info);
}
