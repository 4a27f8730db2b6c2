#pragma once

#include "Nucleus/pipelinenode.h"
#include "metrics/kpiprocessornode.h"
#include "platform/export.h"
#include "store/frameplan.h"

class CDecRes;
class CKpiIO;
class ICallIO;
struct _SFrame;

/// The KPI engine's pipeline node, last in its chain: fills the global dimensions and the items'
/// measured values from each message (decode result, frame, the call engine's current call),
/// computes the items and, at each tick, ends their intervals and expires idle dimension values.
/// The store holds every KPI datum; the node holds only the current message's parts.
class TALVEX_EXPORT CKPIProcessorNode final : public CPipeLineNodeBase, public IKpiProcessorNode {
 public:
  CKPIProcessorNode() = default;

  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  int ProcessMessage(CJEXMessage* msg) override;
  int SetPrev(IDataProcessorNode*) override { return 0; }
  IDataProcessorNode* GetPrev() override { return nullptr; }
  void Start() override {}
  /// Ends the open intervals, then stops the store's writer, which writes everything out.
  void Stop() override;
  int OnTimeTick(const _STimeVal* now) override;

  int SetKpiIO(IKpiIO* store) override;

  /// The frame of the message being processed; NULL outside one or for a message without one.
  _SFrame* CurrentFrame() const { return m_frame; }

  void UpdateGlobalDimensions();
  void ComputeItems();

 private:
  // A lazy global dimension's number from the frame as its word holds it.
  static uint64_t Word(const CKpiFramePlan::Global& global, uint32_t number);
  // That word into the global, its cell to take it.
  static void Fill(CKpiFramePlan& plan, CKpiFramePlan::Global& global, uint32_t number);
  // The summing items: their measured values and sums, instead of their formulas. FetchSums
  // takes this message's values of their sources (before the dimension tables add them); Sum
  // makes them pending and adds those of the items without a table.
  void FetchSums(CKpiFramePlan& plan);
  // A message of a frame plan that the store only gathers (all the message's work but the
  // sums); false: UpdateGlobalDimensions does it.
  bool GatherMessage(CKpiFramePlan& plan);
  void Sum(CKpiFramePlan& plan);

  CKpiIO* m_store = nullptr;
  CDecRes* m_decRes = nullptr;
  ICallIO* m_callIO = nullptr;
  _SFrame* m_frame = nullptr;
};
