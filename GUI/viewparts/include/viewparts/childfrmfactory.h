#pragma once

class CFrameWnd;
class CWnd;
class SessionInterface;

/// What the main program asks of a GUI plug-in: a factory of the frames of its tabs, returned by
/// the plug-in's export "ChildFrmFactoryInterface" as a process-wide singleton. The slot order is
/// fixed; a plug-in may add virtual operations after the last slot, which the host never calls.
/// The host never deletes a factory, so it has no virtual destructor.
class CChildFrmFactoryInterface {
 public:
  /// A new frame already created as a child window of parent, or NULL.
  virtual CFrameWnd* CreateChildFrame(SessionInterface* session, CWnd* parent) = 0;
  /// The tab's text; it points into the factory and stays valid until the next call.
  virtual const char* GetTitle(SessionInterface* session) = 0;
  /// The kind of view, which the host uses as the tab's image index.
  virtual int GetViewKind(SessionInterface* session) = 0;
  /// The plug-in's file name as kept by the factory.
  virtual const char* GetModuleName() = 0;
  /// Non-zero when a new tab must be opened even if a tab of the same title exists.
  virtual int NeedsNewFrame(SessionInterface* session) = 0;
  /// The number of frames the factory has made.
  virtual int GetFrameCount() { return 0; }

 protected:
  ~CChildFrmFactoryInterface() = default;
};

/// The exports of a GUI plug-in, looked up by name.
extern "C" {
using ChildFrmFactoryInterfaceFn = CChildFrmFactoryInterface* (*)();
}
