#pragma once

class IKpiIO;

/// The KPI node's second interface, given by its QueryInterface for component_id::KPI_NODE.
class IKpiProcessorNode {
 public:
  /// Keeps the session's KPI store and registers the node with it; 0.
  virtual int SetKpiIO(IKpiIO* store) = 0;

 protected:
  ~IKpiProcessorNode() = default;
};
