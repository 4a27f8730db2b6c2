#pragma once

#include "viewparts/childfrmfactory.h"

/// What a decoder tab is opened for, as the session's current item: a call of a call-trace
/// instance ({instance, row}) or a call's result file ({file name, -1}).
struct SDecViewItem {
  const char* name;
  int index;
};

/// The decoder view's factory: makes the frames of decoder tabs and names them after the item or
/// result file they show.
class CDecViewFrmFactory : public CChildFrmFactoryInterface {
 public:
  CDecViewFrmFactory();

  CFrameWnd* CreateChildFrame(SessionInterface* session, CWnd* parent) override;
  const char* GetTitle(SessionInterface* session) override;
  int GetViewKind(SessionInterface*) override { return 1; }
  const char* GetModuleName() override { return m_moduleName; }
  int NeedsNewFrame(SessionInterface* session) override;
  virtual ~CDecViewFrmFactory();

  /// The process's factory.
  static CDecViewFrmFactory& Instance();

 private:
  char m_title[260];
  char m_moduleName[260];
  bool m_bTitleFromItem = false;
};
