#pragma once

#include <list>
#include <string>

class ICallIO;
class ICCE;

/// The call node's second interface, given by its QueryInterface for component_id::CALL_NODE:
/// the kernel configures the node through it before the pipeline thread starts.
class ICallProcessorNode {
 public:
  /// Appends an engine to the engines the node runs; -1 when it is there already.
  virtual int AddChildNode(ICCE* engine) = 0;
  /// Keeps the session's call record store; 0.
  virtual int SetCallIO(ICallIO* store) = 0;
  /// A new engine for the call-trace instance of that name, not yet run (AddChildNode runs it);
  /// NULL when its rule file does not load or the name is loaded already.
  virtual ICCE* LoadCallTraceInstance(const std::string& name) = 0;
  /// The node's own list of the engines it runs.
  virtual std::list<ICCE*>* GetChildNodes() = 0;

 protected:
  ~ICallProcessorNode() = default;
};
