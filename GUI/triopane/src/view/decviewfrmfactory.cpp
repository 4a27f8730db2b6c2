/*
 * Creates decoder frames for the host and names their tabs. CreateChildFrame looks at the
 * session's current item and, when there is one, derives the frame's names and the title from it;
 * GetTitle then returns that title, or else one made from the session's pending view name. Both
 * share the m_title buffer and m_bTitleFromItem, so GetTitle speaks for the frame created last,
 * and its pointer shows the new text once the buffer is rewritten.
 */
#include "triopane/decviewfrmfactory.h"

#include <cstring>
#include <memory>
#include <string>

#include "Nucleus/session.h"
#include "triopane/decviewframe.h"
#include "triopane/titlerules.h"

namespace {

void CopyInto(char (&buffer)[260], const std::string& text) {
  const std::string fitted = triopane::FitBuffer(text, sizeof buffer);
  // FitBuffer leaves room for the terminator, so the extra byte copied here stays within the 260.
  std::memcpy(buffer, fitted.c_str(), fitted.size() + 1);
}

// The frame keeps at most 255 characters of the instance name.
constexpr size_t kInstanceName = 256;

}  // namespace

CDecViewFrmFactory::CDecViewFrmFactory() {
  CopyInto(m_title, "Decoder View");
  CopyInto(m_moduleName, "triopane.dll");
}

CDecViewFrmFactory::~CDecViewFrmFactory() = default;

CDecViewFrmFactory& CDecViewFrmFactory::Instance() {
  static CDecViewFrmFactory factory;
  return factory;
}

CFrameWnd* CDecViewFrmFactory::CreateChildFrame(SessionInterface* session, CWnd* parent) {
  m_bTitleFromItem = false;
  auto frame = std::make_unique<CDecViewFrame>();
  frame->m_pSession = session;
  const auto* item =
      session != nullptr ? static_cast<const SDecViewItem*>(session->GetCurrentItem()) : nullptr;
  if (item != nullptr) {
    frame->m_bOpenedForItem = true;
    m_bTitleFromItem = true;
    const std::string name = item->name != nullptr ? item->name : "";
    // Index -1 marks an item that names a call's result file: "Call_12_x" gives the title "12_x"
    // and the instance "12". With another index the name is the instance itself, so "S1" with
    // index 3 gives "S1_3".
    if (item->index == -1) {
      const triopane::CallFileTitle call =
          triopane::TitleFromCallFile(triopane::FitBuffer(name, sizeof m_title));
      frame->m_strItemName = name;
      frame->m_strInstanceName = triopane::FitBuffer(call.instance, kInstanceName);
      CopyInto(m_title, call.title);
    } else {
      frame->m_strInstanceName = triopane::FitBuffer(name, kInstanceName);
      frame->m_nItemIndex = item->index;
      CopyInto(m_title, triopane::TitleFromCall(frame->m_strInstanceName, item->index));
    }
  }
  // The session and the names must be set before this call, since Create initialises the
  // overviews, which read them to choose their frame source. On failure the unique_ptr deletes the
  // frame.
  if (!frame->Create(parent != nullptr ? parent->GetWidget() : nullptr)) return nullptr;
  return frame.release();  // the host's tab control owns it from now on
}

const char* CDecViewFrmFactory::GetTitle(SessionInterface* session) {
  if (m_bTitleFromItem) return m_title;
  const char* pending = session != nullptr ? session->GetPendingViewName() : nullptr;
  CopyInto(m_title, triopane::TitleFromPendingName(pending != nullptr ? pending : ""));
  return m_title;
}

// A new frame is wanted exactly when the session has a non-empty pending view name.
int CDecViewFrmFactory::NeedsNewFrame(SessionInterface* session) {
  const char* pending = session != nullptr ? session->GetPendingViewName() : nullptr;
  return pending != nullptr && pending[0] != '\0' ? 1 : 0;
}
