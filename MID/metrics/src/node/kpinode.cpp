#include "kpinode.h"

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "correlator/call.h"
#include "correlator/callio.h"
#include "dissector/decres.h"
#include "formula/cellmath.h"
#include "ievalue.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"
#include "recordstore/recordcolumn.h"
#include "store/cellnumbers.h"
#include "store/kpistore.h"

namespace {

// A call column into a cell that keeps its declared type: the same type is copied, numbers and
// times are converted. False when the column holds no value (its set mark is off).
bool TakeColumn(CAppRecordColumn& cell, const CAppRecordColumn* column) {
  if (!column || !column->IsPresent() || column->GetType() == APP_RECORD_DATA_NONE) return false;
  if (cell.GetType() == column->GetType() || cell.GetType() == APP_RECORD_DATA_NONE)
    cell = *column;
  else
    kpi_cell::Assign(cell, *column);
  return true;
}

// The column of the call, NULL without a call or such a column; columns receives the call's map.
const CAppRecordColumn* CallColumn(ICall* call, const _SKpiDataSrc& source,
                                   std::map<std::string, CAppRecordColumn*>& columns) {
  if (!call) return nullptr;
  columns.clear();
  call->GetRecordColumns(columns);
  auto it = columns.find(source.column);
  return it == columns.end() ? nullptr : it->second;
}

}  // namespace

int CKPIProcessorNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  if (out) *out = nullptr;
  if (flag) *flag = 0;
  if (id != component_id::KPI_NODE || !out) return -1;
  *out = static_cast<IKpiProcessorNode*>(this);
  return 0;
}

int CKPIProcessorNode::SetKpiIO(IKpiIO* store) {
  m_store = static_cast<CKpiIO*>(store);
  if (m_store) m_store->SetProcessorNode(this);
  return 0;
}

int CKPIProcessorNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return 0;
  auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  m_frame = PipeLineMsgFrame(pipe);
  m_decRes = pipe->decodeRes;
  m_callIO = reinterpret_cast<ICallIO*>(pipe->fourth);
  if (m_store) {
    if (m_frame) m_store->SetCurrentTime({int32_t(m_frame->seconds), int32_t(m_frame->microseconds)});
    CKpiFramePlan& plan = m_store->Plan();
    ++plan.message;
    // The summed values first: the dimension tables add them as they note their values' uses.
    FetchSums(plan);
    // A gathered message queues no row; the store marked its sources as Sum would.
    if (!GatherMessage(plan)) {
      UpdateGlobalDimensions();
      ComputeItems();
      m_store->SendQueuedRows();
    }
  }
  m_frame = nullptr;
  m_decRes = nullptr;
  m_callIO = nullptr;
  PassOn(msg);
  return 0;
}

[[gnu::always_inline]] inline uint64_t CKPIProcessorNode::Word(const CKpiFramePlan::Global& global,
                                                               uint32_t number) {
  // The cell takes the value when something reads it; the combinations read the word.
  using Take = CKpiFramePlan::Global::Take;
  // 32-bit cells (addresses among them), the common ones: the number in the low half.
  if (global.take == Take::kLow32) [[likely]]
    return number;
  _unRecordColumnValue v = kpi_cell::ZeroValue();
  switch (global.take) {
    case Take::kWide:
      v.i64 = global.packet ? int64_t(int32_t(number)) : int64_t(number);
      break;
    case Take::kDouble:
      v.dbl = global.packet ? double(int32_t(number)) : double(number);
      break;
    case Take::kLow32:  // above
    case Take::kNothing:
      break;
  }
  return v.u64;
}

inline void CKPIProcessorNode::Fill(CKpiFramePlan& plan, CKpiFramePlan::Global& global, uint32_t number) {
  if (global.take == CKpiFramePlan::Global::Take::kNothing) return;
  global.word = Word(global, number);
  global.pending = plan.globalsPending = true;
}

[[gnu::always_inline]] inline bool CKPIProcessorNode::GatherMessage(CKpiFramePlan& plan) {
  if (plan.fastRoot == SIZE_MAX) return false;
  // Every global a number of the frame, into its word alone: the globals of one protocol (the
  // common case) find its instance once.
  const _SDecResRoot* root = m_decRes ? m_decRes->GetRoot() : nullptr;
  uint32_t protocolId = UINT32_MAX;
  const _SProtocol_Value* instance = nullptr;
  for (CKpiFramePlan::Global& global : plan.globals) {
    uint32_t number;
    if (global.packet) {
      if (global.protocolId != protocolId) {
        protocolId = global.protocolId;
        instance = FirstInstance(root, protocolId);
      }
      const _SIE_Value* ie = IeValueIn(instance, global.ieId);
      if (!ie || ie->kind != IE_KIND_NUMBER) return false;
      number = ie->value;
    } else {
      if (!m_frame) return false;
      number = m_frame->dataLength;
    }
    global.word = Word(global, number);
  }
  // The cells take the words when something reads them; a message not gathered has its
  // globals filled again by UpdateGlobalDimensions.
  plan.globalsPending = plan.wordsPending = true;
  return m_store->GatherMessage();
}

void CKPIProcessorNode::UpdateGlobalDimensions() {
  CKpiFramePlan& plan = m_store->Plan();
  // Every message starts from no current dimension values of its own (summing items keep none).
  for (size_t i : plan.formulaItems) plan.items[i].item->ClearCurrDim2KpiValue();
  bool filled = false;
  plan.filledMask = 0;
  const _SDecResRoot* root = m_decRes ? m_decRes->GetRoot() : nullptr;
  for (CKpiFramePlan::Global& global : plan.globals) {
    if (global.lazy) {
      // A number from the frame, by what the plan keeps of its source and cell.
      if (global.packet) {
        const _SIE_Value* ie = FirstIeValue(root, global.protocolId, global.ieId);
        if (!ie) continue;
        if (ie->kind == IE_KIND_NUMBER) Fill(plan, global, ie->value);
      } else {
        if (!m_frame) continue;
        Fill(plan, global, m_frame->dataLength);
      }
      global.filled = plan.message;
      plan.filledMask |= global.bit;
      filled = true;
      continue;
    }
    const _SKpiDataSrc& source = *global.source;
    CAppRecordColumn& cell = *global.cell;
    switch (source.source) {
      case KPI_SOURCE_PACKET: {
        const _SIE_Value* ie = FirstIeValue(root, uint32_t(source.protocolId), uint32_t(source.ieId));
        if (!ie) continue;
        if (ie->kind == IE_KIND_NUMBER) kpi_number::Store(cell, ie->value, true, false);
        break;
      }
      case KPI_SOURCE_PACKET_LEN:
        if (!m_frame) continue;
        kpi_number::Store(cell, m_frame->dataLength, false, false);
        break;
      case KPI_SOURCE_CALL: {
        // Without a call store this dimension stays as it is; the others are still filled.
        if (!m_callIO) continue;
        std::map<std::string, CAppRecordColumn*> columns;
        if (!TakeColumn(cell, CallColumn(m_callIO->GetHandedOverCall(source.name), source, columns)))
          continue;
        break;
      }
      default:
        continue;
    }
    global.filled = plan.message;
    plan.filledMask |= global.bit;
    filled = true;
  }
  // Once, with every dimension of the message in place.
  if (filled) m_store->UpdateDimTables();
}

void CKPIProcessorNode::ComputeItems() {
  CKpiFramePlan& plan = m_store->Plan();
  Sum(plan);
  if (plan.formulaItems.empty()) return;
  std::map<std::string, CAppRecordColumn*> columns;
  for (size_t i : plan.formulaItems) {
    CKpiFramePlan::Item& planned = plan.items[i];
    CKpiItem* item = planned.item;
    bool sourced = false, complete = true, frameSeen = false, callFetched = false;
    ICall* call = nullptr;
    for (const CKpiFramePlan::Measured& value : planned.values) {
      const _SKpiDataSrc& source = *value.source;
      CAppRecordColumn& cell = *value.cell;
      if (source.source == KPI_SOURCE_PACKET) {
        sourced = true;
        const _SIE_Value* ie = FirstIeValue(m_decRes, uint32_t(source.protocolId), uint32_t(source.ieId));
        if (!ie) {
          complete = false;
          break;
        }
        frameSeen = true;
        if (ie->kind == IE_KIND_NUMBER) kpi_number::Store(cell, ie->value, true, true);
      } else if (source.source == KPI_SOURCE_PACKET_LEN) {
        sourced = true;
        if (!m_frame) {
          complete = false;
          break;
        }
        frameSeen = true;
        kpi_number::Store(cell, m_frame->dataLength, false, false);
      } else if (source.source == KPI_SOURCE_CALL) {
        sourced = true;
        if (!m_callIO) {
          complete = false;
          break;
        }
        if (!callFetched) {
          call = m_callIO->GetHandedOverCall(source.name);
          callFetched = true;
        }
        if (!TakeColumn(cell, CallColumn(call, source, columns))) {
          complete = false;
          break;
        }
      }
    }
    // Computed only when this message filled every sourced value, from a frame or an ended call.
    if (!sourced || !complete || !(frameSeen || (call && call->GetStatus() > CALL_STATUS_ACTIVE))) continue;
    item->ComputeKPI(m_frame);
    if (item->GetInterval() == 0 && item->GetKpiDbIO()) m_store->WriteItemRows(item->GetKpiDbIO());
  }
}

[[gnu::always_inline]] inline void CKPIProcessorNode::FetchSums(CKpiFramePlan& plan) {
  // Each source once for all its items.
  plan.cellAddends = false;
  for (CKpiFramePlan::SumSource& sum : plan.sources) {
    sum.numberNow = false;
    if (sum.packet) {
      const _SIE_Value* ie = FirstIeValue(m_decRes, sum.protocolId, sum.ieId);
      sum.now = ie != nullptr;
      if (ie && ie->kind == IE_KIND_NUMBER) {
        sum.frameNumber = ie->value;
        sum.numberNow = true;
      }
    } else {
      sum.now = m_frame != nullptr;
      if (sum.now) {
        sum.frameNumber = m_frame->dataLength;
        sum.numberNow = true;
      }
    }
    if (sum.numberNow) {
      sum.asSigned = uint64_t(int64_t(int32_t(sum.frameNumber)));
      sum.asUnsigned = sum.frameNumber;
    } else if (sum.now && !sum.pending) {
      plan.cellAddends = true;
    }
    // Without a number now, the latest one counts (while pending).
    const bool now = sum.now;
    sum.now3[0] = now ? sum.asUnsigned : 0;
    sum.now3[1] = now ? sum.asSigned : 0;
    sum.now3[2] = now;
  }
}

inline void CKPIProcessorNode::Sum(CKpiFramePlan& plan) {
  // An item computes when its source is there.
  bool any = false;
  for (CKpiFramePlan::SumSource& sum : plan.sources) {
    if (!sum.now) continue;
    any = sum.seen = true;
    if (sum.numberNow) {
      sum.number = sum.frameNumber;
      sum.pending = true;
    }
  }
  if (!any) return;
  plan.dirty = true;
  plan.Sum();
}

int CKPIProcessorNode::OnTimeTick(const _STimeVal* now) {
  if (!m_store || !now) return 0;
  m_store->OnIntervalTick(*now);
  m_store->TickDimTimeouts(*now);
  m_store->SendQueuedRows();
  return 0;
}

void CKPIProcessorNode::Stop() {
  if (!m_store) return;
  m_store->CloseIntervals();
  m_store->Stop();
}
