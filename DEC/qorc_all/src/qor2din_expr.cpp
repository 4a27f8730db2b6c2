// Expressions of the program generator: operands, operator forms and conditions.
#include <string>

#include "dissector/opcodes.h"
#include "qor2din_gen.h"
#include "qorcompile/compiler_log.h"
#include "qortree_util.h"

namespace qor2din {
namespace {

// The instruction forms of each operator: between two IEs (result pushed) and on the work stack
// (the top and the entry below it). 0: no such form. An assignment's stack form is not looked up:
// it pops into its IE.
struct OperatorForms {
  uint8_t op;
  uint8_t twoIe;
  uint8_t stack;
};

constexpr OperatorForms kForms[] = {
    {QOR_OP_ASSIGN, OP_IE_COPY_PUSH, 0}, {QOR_OP_ADD, OP_IE_ADD, OP_ADD},  {QOR_OP_SUB, OP_IE_SUB, OP_SUB},
    {QOR_OP_MUL, OP_IE_MUL, OP_MUL},     {QOR_OP_DIV, OP_IE_DIV, OP_DIV},  {QOR_OP_LAND, OP_IE_LAND, OP_LAND},
    {QOR_OP_LOR, OP_IE_LOR, OP_LOR},     {QOR_OP_NE, OP_IE_NE, OP_NE},     {QOR_OP_LE, OP_IE_LE, OP_LE},
    {QOR_OP_GE, OP_IE_GE, OP_GE},        {QOR_OP_EQ, OP_IE_EQ, OP_EQ},     {QOR_OP_GT, OP_IE_GT, OP_GT},
    {QOR_OP_LT, OP_IE_LT, OP_LT},        {QOR_OP_BAND, OP_IE_AND, OP_AND}, {QOR_OP_BOR, OP_IE_OR, OP_OR},
    {QOR_OP_NEG, OP_IE_NEG, OP_NEG},
};

// Returns false both for an operator missing from the table and for one whose entry is 0, so code
// is usable only after true.
bool TwoIeForm(uint8_t op, uint8_t& code) {
  for (const OperatorForms& f : kForms) {
    if (f.op == op) {
      code = f.twoIe;
      return code != 0;
    }
  }
  return false;
}

// An assignment always fails here because its stack entry is 0.
bool StackForm(uint8_t op, uint8_t& code) {
  for (const OperatorForms& f : kForms) {
    if (f.op == op) {
      code = f.stack;
      return code != 0;
    }
  }
  return false;
}

// Gives the operand as a reader of an error message would know it; no generated code depends on
// it.
std::string OperandName(const _SQorNode& operand) {
  if (operand.value.record == QOR_REC_IE_REF) return operand.value.refName;
  if (operand.value.record == QOR_REC_STRING) return "\"" + operand.value.bytes + "\"";
  return operand.name;
}

}  // namespace

// Emits nothing, so callers can try it without side effects. A reference that was not resolved to
// an IE fails, and so does an operand without an id.
bool Generator::PlainId(const _SQorNode& operand, uint16_t& id) {
  switch (operand.value.record) {
    case QOR_REC_NUMBER:
    case QOR_REC_BYTES:
      id = operand.id;
      break;
    case QOR_REC_IE_REF:
      if (!operand.value.ref) return false;
      id = operand.value.ref->id;
      break;
    default:
      return false;
  }
  return id != QOR_NO_ID;
}

bool Generator::OperandId(const _SQorNode& operand, bool allowText, uint16_t& id) {
  switch (operand.value.record) {
    case QOR_REC_STRING:
      if (!allowText || operand.id == QOR_NO_ID) return false;
      id = operand.id;
      return true;
    case QOR_REC_BITS_LEFT:
      // This writes an instruction, so the call must come at the point in the program where the
      // value is needed.
      out_.Emit(OP_IE3_BITS_LEFT);
      id = QOR_ID_BITS_LEFT;
      return true;
    default:
      return PlainId(operand, id);
  }
}

bool Generator::PushValue(const _SQorNode& operand, int line) {
  if (operand.value.record == QOR_REC_OPERATOR) {
    const int before = out_.Depth();
    // The depth must grow by exactly one. For x = y + z the sum is pushed and popped into x, so
    // the depth is unchanged and the use as a value is refused.
    if (!Expression(operand)) return false;
    // An assignment leaves nothing to take as a value.
    return out_.Depth() == before + 1 ? true : Unsupported(line);
  }
  uint16_t id = 0;
  if (!OperandId(operand, false, id)) return Unsupported(line);
  out_.Emit(OP_PUSH_IE, id);
  return true;
}

bool Generator::Condition(const _SQorNode& operand, int line) {
  // An operator's result is taken as the truth value directly, without a comparison with 0.
  if (operand.value.record == QOR_REC_OPERATOR) return PushValue(operand, line);
  uint16_t id = 0;
  if (!PlainId(operand, id)) return Unsupported(line);
  out_.Emit(OP_IE_GT, id, QOR_ID_ZERO);  // true when the value is above IE 0, which holds 0
  return true;
}

// Each operand is either compiled, leaving its result on the stack, or named by its IE id. With
// two ids one instruction does the work: a + b becomes OP_IE_ADD a, b. As soon as one side is
// compiled, the other goes to the stack as well and the stack form is used.
bool Generator::Expression(const _SQorNode& node) {
  if (++nesting_ > kMaxNesting) {
    --nesting_;
    return Internal();
  }
  // Lowers the count again on every return below, failures included.
  struct Leave {
    int& n;
    ~Leave() { --n; }
  } leave{nesting_};

  const _SQorValue& v = node.value;
  const int line = node.line;
  const _SQorNode* left = v.left.get();
  const _SQorNode* right = v.right.get();
  if (v.record != QOR_REC_OPERATOR || !left) return Unsupported(line);

  const bool leftCompiled = left->value.record == QOR_REC_OPERATOR;
  uint16_t leftId = 0;
  // Left is handled before right, so its result lies below the right one on the stack. Operators
  // such as subtraction depend on that order.
  if (leftCompiled) {
    if (!Expression(*left)) return false;
  } else if (!OperandId(*left, false, leftId)) {
    return Unsupported(line);
  }

  if (v.op == QOR_OP_NEG) {
    if (right) return Unsupported(line);
    if (leftCompiled) {
      out_.Emit(OP_NEG);
    } else {
      out_.Emit(OP_IE_NEG, leftId);
    }
    return true;
  }

  if (!right) return Unsupported(line);
  const bool rightCompiled = right->value.record == QOR_REC_OPERATOR;
  uint16_t rightId = 0;
  // Texts are allowed only on the right: name == "abc" compiles, the reverse does not.
  if (!rightCompiled && !OperandId(*right, true, rightId)) return Unsupported(line);

  if (leftCompiled || rightCompiled) {
    if (!leftCompiled) {
      if (v.op == QOR_OP_ASSIGN) {
        // The target is not pushed; the right side is evaluated and its result popped into it.
        if (!Expression(*right)) return false;
        out_.Emit(OP_POP_IE, leftId);
        return true;
      }
      // For a - (b * c) this gives OP_PUSH_IE a, OP_IE_MUL b, c and then OP_SUB.
      out_.Emit(OP_PUSH_IE, leftId);
      if (!Expression(*right)) return false;
    } else if (v.op == QOR_OP_ASSIGN) {
      return Unsupported(line);  // the value of an expression cannot be assigned to
    } else if (!rightCompiled) {
      // For (a * b) - 3 the product is already on the stack, and the constant is pushed above it.
      out_.Emit(OP_PUSH_IE, rightId);
    } else if (!Expression(*right)) {
      return false;
    }
    uint8_t code = 0;
    if (!StackForm(v.op, code)) return Unsupported(line);
    out_.Emit(code);
    return true;
  }

  // Both sides must be texts for the byte comparison; a mixed pair falls through to the numeric
  // forms.
  if (qortree::IsTextOperand(left) && qortree::IsTextOperand(right)) {
    if (v.op != QOR_OP_EQ) {
      QorCompilerLog()(QOR_LOG_WARNING, "(%d): error: string value only supports \"==\" operator,%s : %s\n",
                       line, OperandName(*left).c_str(), OperandName(*right).c_str());
      return false;
    }
    out_.Emit(OP_IE_BYTES_EQ, leftId, rightId);
    return true;
  }
  uint8_t code = 0;
  if (!TwoIeForm(v.op, code)) return Unsupported(line);
  out_.Emit(code, leftId, rightId);
  return true;
}

}  // namespace qor2din
