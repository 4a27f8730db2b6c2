#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "din_emitter.h"
#include "qorparse/qortree.h"

namespace qor2din {

/// Generates the instructions of one tree's packet. Every statement is generated with the label
/// where control goes after it (its continuation), so no jump is resolved by looking nodes up
/// afterwards. Failures log what the message tables give and return false.
class Generator {
 public:
  /// Statements and expressions nest at most this deep; the parser keeps sources far below it.
  static constexpr int kMaxNesting = 2048;

  Generator(const _SQorTree& tree, DinEmitter& out) : tree_(tree), out_(out) {}

  /// LAYER_BEGIN, the packet, the layer end and END; then every jump resolved.
  bool Run();

 private:
  /// Where break and continue go inside the nearest while or switch of the current compound.
  struct Flow {
    bool isWhile;
    Label breakTo;     // the statement after the while or switch
    Label continueTo;  // a while's condition
  };
  /// A repeat count being generated.
  struct Repeat {
    bool active = false;
    bool countDown = false;  // the count was an expression, evaluated once into the register
    uint16_t reg = 0;
    Label test = 0;
  };

  bool Statement(const _SQorNode& node, Label next);
  bool Statements(const std::vector<std::unique_ptr<_SQorNode>>& list, Label afterLast);
  bool IeDefinition(const _SQorNode& node, Label next);
  bool Compound(const _SQorNode& node, Label next);
  bool Loop(const _SQorNode& node);
  bool TypeReference(const _SQorNode& node, Label next);
  /// A referenced compound's definition, generated as a statement of its own.
  bool DefinitionBody(const _SQorNode& def);
  bool ValueDefinition(const _SQorNode& node);
  bool IfElse(const _SQorNode& node, Label next);
  bool Switch(const _SQorNode& node, Label next);
  bool While(const _SQorNode& node, Label next);
  bool Break(const _SQorNode& node);
  bool Continue(const _SQorNode& node);
  bool Align(const _SQorNode& node);

  bool RepeatPrologue(const _SQorNode& owner, Label next, Repeat& r);
  bool RepeatEpilogue(Repeat& r);
  /// Reads the value of the simple IE def into IE id (def's own id, or a type reference's).
  bool ValueRead(const _SQorNode& def, uint16_t id, bool lsb, int line);

  /// Compiles an operator record; its value is pushed (an assignment of an expression pushes
  /// nothing).
  bool Expression(const _SQorNode& op);
  /// Pushes the truth of a condition: an expression, or a constant or IE that is above 0.
  bool Condition(const _SQorNode& operand, int line);
  /// Pushes the value of any operand.
  bool PushValue(const _SQorNode& operand, int line);
  /// The IE id an operand stands for: a number or byte-string constant (or, when texts are
  /// allowed, a string constant), an IE reference, or the bits-left value (emitting
  /// OP_IE3_BITS_LEFT first). False for operators and anything unusable.
  bool OperandId(const _SQorNode& operand, bool allowText, uint16_t& id);
  /// OperandId for a number or byte-string constant or an IE reference only.
  static bool PlainId(const _SQorNode& operand, uint16_t& id);

  bool AllocRegister(uint16_t& reg);
  bool DepthIsZero();
  /// Logs the unsupported-expression message for line; returns false.
  bool Unsupported(int line);
  /// Logs the internal-error message for a tree that breaks the parser's invariants; returns false.
  bool Internal();

  const _SQorTree& tree_;
  DinEmitter& out_;
  std::vector<Flow> flows_;  // whiles and switches of the compound being generated, innermost last
  int nesting_ = 0;          // statements and expressions being generated inside each other
};

}  // namespace qor2din
