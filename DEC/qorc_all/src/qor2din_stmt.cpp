// Statements of the program generator: compounds, loops, type references, simple IEs and the
// control statements, each generated with the label that control reaches after it.
#include <utility>
#include <vector>

#include "dissector/opcodes.h"
#include "qor2din_gen.h"
#include "qorcompile/compiler_log.h"
#include "qortree_util.h"

namespace qor2din {
namespace {

// A composite of either kind can hold child statements and gets its own begin and end opcodes,
// unlike a plain value.
bool IsCompoundMeta(uint8_t meta) { return meta == QOR_META_SEQUENCE || meta == QOR_META_PACKET; }

uint8_t CompositeEnd(uint32_t flags) {
  return (flags & QOR_FLAG_LSB_FIRST) ? OP_COMP_END_LSB : OP_COMP_END_MSB;
}

// break and continue never leave a compound: a nested compound starts without the whiles and
// switches around it, and gets them back when it is done.
template <typename Flows>
class FlowScope {
 public:
  // saved_ starts empty, so the swap both parks the outer flows and leaves flows_ empty. The
  // destructor swaps them back on every way out, including an early return of false.
  explicit FlowScope(Flows& flows) : flows_(flows) { saved_.swap(flows_); }
  ~FlowScope() { flows_.swap(saved_); }
  FlowScope(const FlowScope&) = delete;
  FlowScope& operator=(const FlowScope&) = delete;

 private:
  Flows& flows_;
  Flows saved_;
};

}  // namespace

// The packet gets a label bound right before the layer end, so a statement that finishes early
// still closes the layer. Resolve comes last, once the labels that the jumps use have been bound.
bool Generator::Run() {
  out_.Emit(OP_LAYER_BEGIN);
  Label end = out_.NewLabel();
  if (!Statement(*tree_.packet, end)) return false;
  out_.Bind(end);
  const _SQorDeclaration* d = tree_.Declaration();
  out_.Emit(d && d->lsbFirst ? OP_LAYER_END_LSB : OP_LAYER_END_MSB);
  out_.Emit(OP_END);
  if (!out_.Resolve()) {
    QorCompilerLog()(QOR_LOG_WARNING, "Internal fatal error!");
    return false;
  }
  return true;
}

// Gives each statement the start of the following one as its next label, and the last one the
// caller's afterLast. Of three statements, the first two get new labels bound here and the third
// gets afterLast, which stays unbound. An empty list emits nothing, so the caller must bind
// afterLast whatever the list holds.
bool Generator::Statements(const std::vector<std::unique_ptr<_SQorNode>>& list, Label afterLast) {
  for (size_t i = 0; i < list.size(); ++i) {
    const bool last = i + 1 == list.size();
    Label next = last ? afterLast : out_.NewLabel();
    if (!Statement(*list[i], next)) return false;
    if (!last) out_.Bind(next);
  }
  return true;
}

// Dispatches one node by kind; next is where control goes once the node is done, and binding it is
// left to the caller. The nesting count limits recursion through compounds, branches and type
// references, and is taken back on both ways out, so siblings start from the same depth.
bool Generator::Statement(const _SQorNode& node, Label next) {
  if (++nesting_ > kMaxNesting) {
    --nesting_;
    QorCompilerLog()(QOR_LOG_WARNING, "Internal fatal error!");
    return false;
  }
  bool ok = true;
  if (!node.noCode) {
    switch (node.kind) {
      case QOR_KIND_IE:
        ok = IeDefinition(node, next);
        break;
      case QOR_KIND_TYPE_REF:
        ok = TypeReference(node, next);
        break;
      case QOR_KIND_VALUE:
        ok = ValueDefinition(node);
        break;
      case QOR_KIND_IF:
        ok = IfElse(node, next);
        break;
      case QOR_KIND_THEN:
      case QOR_KIND_ELSE:
      case QOR_KIND_CASE:
      case QOR_KIND_DEFAULT:
        ok = Statements(node.children, next);
        break;
      case QOR_KIND_SWITCH:
        ok = Switch(node, next);
        break;
      case QOR_KIND_WHILE:
        ok = While(node, next);
        break;
      case QOR_KIND_BREAK:
        ok = Break(node);
        break;
      case QOR_KIND_CONTINUE:
        ok = Continue(node);
        break;
      case QOR_KIND_ALIGN:
        ok = Align(node);
        break;
      case QOR_KIND_NOP:
        out_.Emit(OP_NOP);
        break;
      default:
        // A statement the machine cannot run would leave the program short of what the source
        // says, so the build fails here.
        QorCompilerLog()(QOR_LOG_MESSAGE, "Sorry, the type of %d still does not supported,line:%d ..\n",
                         int(node.kind), node.line);
        ok = false;
        break;
    }
  }
  --nesting_;
  return ok;
}

// A loop is bounded by its length, so it is dispatched before any repeat is set up, and Compound
// sets up its own. Only plain values are wrapped in a repeat here.
bool Generator::IeDefinition(const _SQorNode& node, Label next) {
  if (node.meta == QOR_META_LOOP) return Loop(node);
  if (IsCompoundMeta(node.meta)) return Compound(node, next);
  Repeat r;
  if (!RepeatPrologue(node, next, r)) return false;
  if (!ValueRead(node, node.id, (node.flags & QOR_FLAG_LSB_FIRST) != 0, node.line)) return false;
  return RepeatEpilogue(r);
}

// The composite begin lies behind the repeat test and the end before the jump back. A named
// compound repeated twice therefore yields two composite values, and one repeated zero times
// yields none.
bool Generator::Compound(const _SQorNode& node, Label next) {
  Repeat r;
  if (!RepeatPrologue(node, next, r)) return false;
  // Unnamed compounds group statements only; their fields belong to the enclosing value.
  const bool begins = !node.name.empty() || node.meta == QOR_META_PACKET || &node == tree_.packet;
  if (begins) {
    if (node.id == QOR_NO_ID) return Internal();
    out_.Emit(OP_COMP_BEGIN, node.id);
  }
  // Statements that end the compound's body early go to its composite end (or, unnamed, to what
  // follows the body), so the value is closed and a repeat count goes on counting.
  Label endOfBody = out_.NewLabel();
  {
    FlowScope<decltype(flows_)> scope(flows_);
    if (!Statements(node.children, endOfBody)) return false;
  }
  out_.Bind(endOfBody);
  if (begins) out_.Emit(CompositeEnd(node.flags), node.id);
  return RepeatEpilogue(r);
}

// Repeats the body while decoding is still within length of where the loop began. Two registers
// hold the bits left at the start and the length; they stay allocated until the last test is
// emitted, so statements in the body cannot be given the same ones.
bool Generator::Loop(const _SQorNode& node) {
  if (!node.length) return Internal();
  const bool named = !node.name.empty();
  if (named && node.id == QOR_NO_ID) return Internal();
  uint16_t start = 0, length = 0;
  if (!AllocRegister(start) || !AllocRegister(length)) return false;
  // The length is evaluated before the start is noted, and its value waits on the work stack while
  // OP_REG_BITS_LEFT fills the other register.
  if (!PushValue(*node.length, node.line)) return false;
  out_.Emit(OP_REG_BITS_LEFT, start);
  out_.Emit(OP_POP_REG, length);
  Label begin = out_.NewLabel(), body = out_.NewLabel(), test = out_.NewLabel(), close = out_.NewLabel(),
        exit = out_.NewLabel();
  out_.EmitJump(OP_LOOP_WITHIN, start, length, begin);
  if (!DepthIsZero()) return false;
  // Nothing to repeat (a length of 0): the composite was never begun, so the loop is left past
  // its end rather than through it.
  out_.EmitJump(OP_JUMP, 0, 0, exit);
  if (!DepthIsZero()) return false;
  out_.Bind(begin);
  if (named) out_.Emit(OP_COMP_BEGIN, node.id);
  out_.Bind(body);
  {
    FlowScope<decltype(flows_)> scope(flows_);
    if (!Statements(node.children, test)) return false;
  }
  out_.Bind(test);
  // An empty body gets no backward test: it would consume nothing, so the test could never change
  // its answer.
  if (!node.children.empty()) {
    out_.EmitJump(OP_LOOP_WITHIN, start, length, body);
    out_.EmitJump(OP_JUMP, 0, 0, close);
  }
  out_.Bind(close);
  if (named) out_.Emit(CompositeEnd(node.flags), node.id);
  out_.Bind(exit);
  out_.FreeRegister(length);
  out_.FreeRegister(start);
  return true;
}

// Generates a field whose type is defined elsewhere. The value gets the reference's id, while its
// layout comes from the definition at the end of the chain. For x T with T a compound, x is begun,
// T's own code runs inside it, and x is ended.
bool Generator::TypeReference(const _SQorNode& ref, Label next) {
  const _SQorNode* def = qortree::FollowReferences(&ref);
  if (!def || def->kind != QOR_KIND_IE || ref.id == QOR_NO_ID) return Internal();
  if (def->meta == QOR_META_LOOP) {
    out_.Emit(OP_COMP_BEGIN, ref.id);
    if (!DefinitionBody(*def)) return false;
    out_.Emit(CompositeEnd(ref.flags), ref.id);
    return true;
  }
  Repeat r;
  if (!RepeatPrologue(ref, next, r)) return false;
  if (IsCompoundMeta(def->meta)) {
    out_.Emit(OP_COMP_BEGIN, ref.id);
    if (!DefinitionBody(*def)) return false;
    out_.Emit(CompositeEnd(ref.flags), ref.id);
  } else {
    // A reference may ask for LSB-first reading of a definition that does not.
    const bool lsb = ((ref.flags | def->flags) & QOR_FLAG_LSB_FIRST) != 0;
    if (!ValueRead(*def, ref.id, lsb, ref.line)) return false;
  }
  return RepeatEpilogue(r);
}

// The label gives early exits a place inside the reference's composite, before its end opcode.
// Going through Statement also counts the nesting, so a definition that leads back to itself is
// stopped by the limit at the latest.
bool Generator::DefinitionBody(const _SQorNode& def) {
  FlowScope<decltype(flows_)> scope(flows_);
  Label after = out_.NewLabel();
  if (!Statement(def, after)) return false;
  out_.Bind(after);
  return true;
}

// A result left on the work stack is dropped, because nothing consumes it and the statement has to
// leave the stack empty.
bool Generator::ValueDefinition(const _SQorNode& node) {
  if (node.value.record != QOR_REC_OPERATOR) return true;  // a constant
  if (!Expression(node)) return false;
  if (out_.Depth() > 0) out_.Emit(OP_POP);
  return DepthIsZero();
}

// For if (c) A else B the order is: test c, jump to then if true, B, jump to next, A, jump to
// next. Without an else, the false case goes straight to that first jump to next. Both branches
// pass next on, so an early end inside either one leaves the whole if.
bool Generator::IfElse(const _SQorNode& node, Label next) {
  if (!node.condition || !node.thenBranch) return Internal();
  if (!Condition(*node.condition, node.line)) return false;
  Label then = out_.NewLabel();
  out_.EmitJump(OP_JUMP_TRUE, 0, 0, then);
  if (!DepthIsZero()) return false;
  // The else code follows the test; the then code comes after it.
  if (node.elseBranch && !Statements(node.elseBranch->children, next)) return false;
  out_.EmitJump(OP_JUMP, 0, 0, next);
  out_.Bind(then);
  if (!Statements(node.thenBranch->children, next)) return false;
  out_.EmitJump(OP_JUMP, 0, 0, next);
  return true;
}

// Emits all the tests first, then all the bodies in source order. bodies runs parallel to
// node.children, so the label a test jumps to is bound when the second pass reaches the same
// index.
bool Generator::Switch(const _SQorNode& node, Label next) {
  const _SQorNode* selector = node.condition.get();
  const _SQorNode* ie = selector && selector->value.record == QOR_REC_IE_REF ? selector->value.ref : nullptr;
  if (!ie || ie->meta > QOR_META_REFERENCE || ie->id == QOR_NO_ID) {
    QorCompilerLog()(
        QOR_LOG_MESSAGE,
        "Error,The condition value of switch..case is not interger or string variable at line no:%d",
        node.line);
    return false;
  }
  const bool text = qortree::IsTextOperand(selector);
  std::vector<Label> bodies;
  bodies.reserve(node.children.size());
  bool hasDefault = false;
  Label defaultBody = 0;
  for (const auto& branch : node.children) {
    Label body = out_.NewLabel();
    bodies.push_back(body);
    if (branch->kind == QOR_KIND_CASE) {
      const _SQorNode* value = branch->condition.get();
      uint16_t id = 0;
      if (!value || value->value.record == QOR_REC_BITS_LEFT || value->value.record == QOR_REC_OPERATOR ||
          !OperandId(*value, true, id))
        return Unsupported(branch->line);
      if (qortree::IsTextOperand(value) != text) {
        QorCompilerLog()(QOR_LOG_MESSAGE,
                         "The data type is not identical in the switch ..case...,line no: %d\n",
                         branch->line);
        return false;
      }
      // A case without a body is bound where the next body begins, so it runs that body.
      out_.EmitJump(text ? OP_JUMP_BYTES_EQ : OP_JUMP_IE_EQ, ie->id, id, body);
    } else if (branch->kind == QOR_KIND_DEFAULT) {
      hasDefault = true;
      defaultBody = body;
    } else {
      return Internal();
    }
  }
  // The default jump comes after every case test, wherever default stands in the source. With case
  // 1, default, case 2, a selector of 2 still reaches its own body, and a 7 goes to default.
  if (hasDefault) out_.EmitJump(OP_JUMP, 0, 0, defaultBody);
  out_.EmitJump(OP_JUMP, 0, 0, next);
  // A break inside the switch goes to next. The entry is not a while, so Continue passes over it
  // and its continueTo of 0 is never used.
  flows_.push_back(Flow{false, next, 0});
  for (size_t i = 0; i < node.children.size(); ++i) {
    out_.Bind(bodies[i]);
    // A body runs on into the next one unless it ends with break.
    Label end = out_.NewLabel();
    if (!Statements(node.children[i]->children, end)) return false;
    out_.Bind(end);
  }
  flows_.pop_back();
  return true;
}

// start is bound before the condition, so each round evaluates it again. The body's last statement
// gets start as its next label, so an early end there goes back to the test, as the jump after the
// body does.
bool Generator::While(const _SQorNode& node, Label next) {
  if (!node.condition) return Internal();
  Label start = out_.NewLabel(), body = out_.NewLabel();
  out_.Bind(start);
  if (!Condition(*node.condition, node.line)) return false;
  out_.EmitJump(OP_JUMP_TRUE, 0, 0, body);
  if (!DepthIsZero()) return false;
  out_.EmitJump(OP_JUMP, 0, 0, next);
  out_.Bind(body);
  flows_.push_back(Flow{true, next, start});
  if (!Statements(node.children, start)) return false;
  flows_.pop_back();
  out_.EmitJump(OP_JUMP, 0, 0, start);
  return true;
}

bool Generator::Break(const _SQorNode& node) {
  if (flows_.empty()) {
    QorCompilerLog()(
        QOR_LOG_MESSAGE,
        "Error,break statement at line: %d is invalid, it can only be valid inside while or switch..case "
        "statement \n",
        node.line);
    return false;
  }
  out_.EmitJump(OP_JUMP, 0, 0, flows_.back().breakTo);
  return true;
}

// Searches outward from the innermost flow and skips switches, so a continue inside a switch goes
// to the test of the while around it.
bool Generator::Continue(const _SQorNode& node) {
  for (auto it = flows_.rbegin(); it != flows_.rend(); ++it) {
    if (it->isWhile) {
      out_.EmitJump(OP_JUMP, 0, 0, it->continueTo);
      return true;
    }
  }
  QorCompilerLog()(
      QOR_LOG_MESSAGE,
      "Error,continue statement at line: %d is invalid, it can only be valid inside while statement \n",
      node.line);
  return false;
}

bool Generator::Align(const _SQorNode& node) {
  const _SQorNode* value = node.condition.get();
  if (!value || (value->value.record != QOR_REC_NUMBER && value->value.record != QOR_REC_BYTES) ||
      value->id == QOR_NO_ID)
    return Unsupported(node.line);
  out_.Emit(OP_ALIGN, value->id);
  return true;
}

// Opens the repeat of owner, or emits nothing when it has no count. A plain count of 3 gives R =
// 0, 1, 2 for three rounds and leaves at 3; a computed 3 gives 3, 2, 1 and leaves at 0. The test
// precedes the first round, so a count of 0 runs none. A successful call must be paired with
// RepeatEpilogue.
bool Generator::RepeatPrologue(const _SQorNode& owner, Label next, Repeat& r) {
  const _SQorNode* count = owner.repeat.get();
  if (!count) return true;
  if (!AllocRegister(r.reg)) return false;
  r.active = true;
  r.test = out_.NewLabel();
  uint16_t id = 0;
  if (PlainId(*count, id)) {
    // R counts up from 0 and is compared with the count's IE at every test.
    out_.Emit(OP_REG_FROM_IE, QOR_ID_ZERO, r.reg);
    out_.Bind(r.test);
    out_.Emit(OP_IE_REG_EQ, id, r.reg);
  } else {
    // An expression's value is taken once and counted down in R, so every test finds what it
    // compares in the register and nothing is left on the work stack between tests.
    if (!PushValue(*count, owner.line)) return false;
    out_.Emit(OP_POP_REG, r.reg);
    if (!DepthIsZero()) return false;
    r.countDown = true;
    out_.Bind(r.test);
    out_.Emit(OP_IE_REG_EQ, QOR_ID_ZERO, r.reg);
  }
  out_.EmitJump(OP_JUMP_TRUE, 0, 0, next);
  return DepthIsZero();
}

// Steps the register the way the prologue chose and jumps back to the test. The register is freed
// only now, so whatever was generated in between had to use others.
bool Generator::RepeatEpilogue(Repeat& r) {
  if (!r.active) return true;
  out_.Emit(r.countDown ? OP_REG_DEC : OP_REG_INC, r.reg);
  out_.EmitJump(OP_JUMP, 0, 0, r.test);
  out_.FreeRegister(r.reg);
  r.active = false;
  return true;
}

// Emits the read of one value. def says how to read, while id names the value that receives it;
// for a type reference the two come from different nodes.
bool Generator::ValueRead(const _SQorNode& def, uint16_t id, bool lsb, int line) {
  switch (def.meta) {
    case QOR_META_BINBIT:
    case QOR_META_DECBIT:
    case QOR_META_HEXBYTE:
    case QOR_META_DECBYTE: {
      if (id == QOR_NO_ID) return Internal();
      // The size counts units of 1 for the bit kinds and 8 for the byte kinds, so a size of 4 is 4
      // bits or 32. A missing size means one unit.
      const uint32_t unit = def.meta == QOR_META_BINBIT || def.meta == QOR_META_DECBIT ? 1 : 8;
      out_.Emit(OP_IE_BEGIN, id);
      const _SQorNode* size = def.size.get();
      uint16_t sizeId = 0;
      if (!size) {
        out_.Emit(lsb ? OP_READ_LSB : OP_READ_MSB, id, QOR_ID_ONE, unit);
      } else if (size->value.record == QOR_REC_OPERATOR) {
        if (!Expression(*size)) return false;
        out_.Emit(lsb ? OP_READ_LSB_POP : OP_READ_MSB_POP, id, uint16_t(unit), 0);
      } else if (OperandId(*size, false, sizeId)) {
        out_.Emit(lsb ? OP_READ_LSB : OP_READ_MSB, id, sizeId, unit);
      } else {
        return Unsupported(line);
      }
      if (!DepthIsZero()) return false;
      break;
    }
    case QOR_META_STRING:
    case QOR_META_PEEKSTRING: {
      const _SQorNode* delimiter = def.delimiter.get();
      uint16_t delimiterId = 0;
      const bool usable =
          delimiter &&
          (delimiter->value.record == QOR_REC_STRING || delimiter->value.record == QOR_REC_IE_REF) &&
          OperandId(*delimiter, true, delimiterId);
      if (!usable || id == QOR_NO_ID) {
        // A text without its delimiter cannot be read at all.
        QorCompilerLog()(QOR_LOG_WARNING, "Internal fatal error while processing string");
        return false;
      }
      out_.Emit(OP_IE_BEGIN_SKIP, id, delimiterId);
      out_.Emit(def.meta == QOR_META_STRING ? OP_DELIM_TAKE : OP_DELIM_PEEK, id, delimiterId);
      break;
    }
    case QOR_META_PEEKDATA: {
      uint16_t offsetId = 0;
      if (!def.delimiter || !PlainId(*def.delimiter, offsetId) || id == QOR_NO_ID) return Unsupported(line);
      out_.Emit(OP_PEEK32, id, offsetId);
      break;
    }
    case QOR_META_DNS_STRING:
      if (id == QOR_NO_ID) return Internal();
      out_.Emit(OP_IE_BEGIN, id);
      out_.Emit(OP_READ_NAME, id);
      break;
    default:
      break;  // a flag, a named value: nothing is read
  }
  // The payload mark follows the read and uses the same id. The range check relies on the order of
  // the QOR_META values from BINBIT to STRING.
  if (def.flags & QOR_FLAG_PAYLOAD) {
    if (def.kind != QOR_KIND_IE || def.meta < QOR_META_BINBIT || def.meta > QOR_META_STRING)
      return Unsupported(line);
    out_.Emit(OP_MARK_PAYLOAD, id);
  }
  return true;
}

bool Generator::AllocRegister(uint16_t& reg) {
  if (out_.AllocRegister(reg)) return true;
  QorCompilerLog()(QOR_LOG_MESSAGE, "FATAL,Internal error: BX ID usage overflow!");
  return false;
}

bool Generator::DepthIsZero() {
  if (out_.Depth() == 0) return true;
  QorCompilerLog()(QOR_LOG_WARNING, "Fatal internal error: ESP deepth is not balanced corretly\n");
  return false;
}

bool Generator::Unsupported(int line) {
  QorCompilerLog()(QOR_LOG_WARNING, "(%d): error: Unsupported expression!\n", line);
  return false;
}

bool Generator::Internal() {
  QorCompilerLog()(QOR_LOG_WARNING, "Internal fatal error!");
  return false;
}

}  // namespace qor2din
