/*
 * Drives a diagram editor with simulated clicks, zoom changes, scrolling and repaints, and checks
 * the messages that come out of it. The fixture sends notifications to a recording window, which
 * suits checks on message ids and parameters. The click and virtual-table tests redirect them to a
 * receiver of their own, since the structure behind lParam must be read or filled in while the
 * send is still running.
 */
#include "stackcanvas/diagrameditor.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <set>

#include "testing/recording_window.h"

namespace {

using testing_support::RecordingWindow;

// An entity whose click asks the editor for a message of its own.
class ClickEntity : public CDiagramEntity {
 public:
  explicit ClickEntity(UINT message) : m_message(message) {}
  UINT SelectMeOnPoint(QPoint) override { return m_message; }

 private:
  UINT m_message;
};

// An editor that records the messages reaching its own window.
class RecordingEditor : public CDiagramEditor {
 public:
  std::vector<UINT> own;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // Recorded before the base class acts, so a message that triggers another is listed ahead of
    // it.
    own.push_back(msg);
    return CDiagramEditor::WindowProc(msg, wParam, lParam);
  }
};

// The interested window of a virtual table: answers every row with a line at its height and
// records which rows were asked for.
class TableOwner final : public WindowTarget {
 public:
  TableOwner() : m_handle(winmsg::Register(this)) {}
  ~TableOwner() override { winmsg::Unregister(m_handle); }
  HWND handle() const { return m_handle; }
  std::set<int> asked;
  // Must be set before the editor paints with this owner: OnSend searches the editor's objects
  // through it.
  const CDiagramEditor* editor = nullptr;

  LRESULT OnSend(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg != WM_EDITOR_GET_DISPLAY_INFO) return 0;
    auto* info = reinterpret_cast<_SDiagramDisplayInfo*>(lParam);
    // The entity is matched by address, so asked holds object indexes, not row numbers.
    for (int i = 0; i < editor->GetObjectCount(); ++i)
      if (editor->GetObject(i) == info->entity) asked.insert(i);
    info->x1 = 10;
    info->x2 = 200;
    // Equal y values make the line horizontal, at the top edge of the row.
    info->y1 = info->y2 = info->entity->GetTop();
    info->label = "msg";
    info->kind = 1;
    return 0;
  }
  void OnPost(UINT, WPARAM, LPARAM) override {}

 private:
  HWND m_handle;
};

class DiagramEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    editor.resize(320, 240);
    editor.SetVirtualSize(QSizeF(300, 220));
    editor.SetNotifyInterested(notify.handle());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  }
  // The wParam of each recorded message with this id, in order of arrival.
  std::vector<UINT> Received(UINT msg) const {
    std::vector<UINT> out;
    for (const auto& m : notify.messages())
      if (m.msg == msg) out.push_back(static_cast<UINT>(m.wParam));
    return out;
  }

  // Declared before editor, so it is destroyed after it and the editor never outlives its
  // listener.
  RecordingWindow notify;
  RecordingEditor editor;
};

TEST_F(DiagramEditor, ClickSelectsTheTopmostEntityAndSendsItsAttachedDataAndItsMessage) {
  auto lower = std::make_unique<ClickEntity>(0);
  lower->SetRect(10, 10, 110, 60);
  lower->SetAttachedData({1, 0x1234});
  auto upper = std::make_unique<ClickEntity>(21034);
  upper->SetRect(50, 20, 150, 80);
  // The value needs more than 32 bits, so a cut to int on the way would show up in the comparison
  // below.
  upper->SetAttachedData({2, static_cast<intptr_t>(0x7FFF00001111)});
  editor.AddObject(std::move(lower));
  editor.AddObject(std::move(upper));

  // The selection data is the sender's: read it during the send.
  struct Catcher final : WindowTarget {
    std::vector<_SDiagramEntityAttachData> got;
    LRESULT OnSend(UINT msg, WPARAM, LPARAM l) override {
      if (msg == WM_EDITOR_ENTITY_SELECTED) got.push_back(*reinterpret_cast<_SDiagramEntityAttachData*>(l));
      return 0;
    }
    void OnPost(UINT, WPARAM, LPARAM) override {}
  } catcher;
  HWND handle = winmsg::Register(&catcher);
  editor.SetNotifyInterested(handle);

  // (70, 40) lies in both rectangles; the entity added last counts as the topmost.
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, editor.VirtualToScreen(QPointF(70, 40)).toPoint());
  ASSERT_EQ(catcher.got.size(), 1u);
  EXPECT_EQ(catcher.got[0].type, 2);
  EXPECT_EQ(catcher.got[0].data, static_cast<intptr_t>(0x7FFF00001111));
  EXPECT_EQ(editor.GetSelectedObject(), editor.GetObject(1));
  EXPECT_EQ(editor.GetSelectCount(), 1);
  EXPECT_EQ(editor.own, (std::vector<UINT>{WM_EDITOR_ENTITY_SELECTED, 21034}));

  // x = 20 is left of the upper entity, which starts at 50, so only the lower one is hit.
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, editor.VirtualToScreen(QPointF(20, 15)).toPoint());
  ASSERT_EQ(catcher.got.size(), 2u);
  EXPECT_EQ(catcher.got[1].type, 1);
  EXPECT_EQ(editor.GetSelectedObject(), editor.GetObject(0));

  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {},
                    editor.VirtualToScreen(QPointF(250, 200)).toPoint());
  EXPECT_EQ(catcher.got.size(), 2u) << "the background selects nothing";
  EXPECT_EQ(editor.GetSelectCount(), 0);
  winmsg::Unregister(handle);
}

TEST_F(DiagramEditor, ZoomTellsWhetherItGrewAndScalesTheScreenRectangles) {
  // One step up reports 0x8000, two steps down report 0, and setting the current zoom again
  // reports nothing: three calls, two messages.
  editor.SetZoom(editor.GetZoom() + editor.GetZoomFactor());
  editor.SetZoom(editor.GetZoom() - 2 * editor.GetZoomFactor());
  editor.SetZoom(editor.GetZoom());
  EXPECT_EQ(Received(WM_EDITOR_ZOOMED), (std::vector<UINT>{0x8000, 0}));
  EXPECT_EQ(notify.messages().front().lParam, reinterpret_cast<LPARAM>(&editor));
  editor.SetZoom(2.0);
  EXPECT_EQ(editor.VirtualToScreen(QRectF(10, 20, 30, 40)), QRect(20, 40, 60, 80));
}

TEST_F(DiagramEditor, HorizontalScrollingSendsThePosition) {
  // Much wider than the 320-pixel window, so the scroll bar has room to reach 150.
  editor.SetVirtualSize(QSizeF(2000, 200));
  editor.HScrollTo(150);
  const auto messages = notify.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().msg, WM_EDITOR_HSCROLL);
  EXPECT_EQ(messages.back().lParam, 150);
  EXPECT_EQ(editor.VirtualToScreen(QPointF(150, 0)).x(), 0.0) << "the area moved with the scroll bar";
}

TEST_F(DiagramEditor, VirtualTableAsksOnlyForTheRowsBeingPainted) {
  TableOwner owner;
  owner.editor = &editor;
  editor.SetNotifyInterested(owner.handle());
  editor.SetVirtualSize(QSizeF(300, 20 * 50));
  // Object 0 spans the full height and is not a row; row r is therefore object r + 1, which
  // explains the "1 +" in the checks.
  auto lead = std::make_unique<CDiagramEntity>();
  lead->SetRect(0, 0, 300, 1000);
  editor.AddObject(std::move(lead));
  for (int row = 0; row < 50; ++row) {
    auto entity = std::make_unique<CDiagramEntity>();
    entity->SetRect(0, row * 20, 300, row * 20 + 20);
    editor.AddObject(std::move(entity));
  }
  editor.SetVirtualTableMode(true);
  editor.SetOneMsgHeight(1, 20);

  QCoreApplication::processEvents();  // the pending paint of the whole view
  // Forgets the rows of the full paint, so that only the narrow repaint is judged.
  owner.asked.clear();
  // Rows are 20 high, so y 85 to 94 falls in row 4 (80 to 100). The checks allow one neighbouring
  // row on either side.
  editor.viewport()->repaint(QRect(0, 85, 300, 10));  // inside row 4
  ASSERT_FALSE(owner.asked.empty());
  EXPECT_TRUE(owner.asked.count(1 + 4));
  EXPECT_GE(*owner.asked.begin(), 1 + 3);
  EXPECT_LE(*owner.asked.rbegin(), 1 + 5);
  EXPECT_FALSE(owner.asked.count(0)) << "the leading object is no row";

  owner.asked.clear();
  // 600 / 20 puts row 30 at the top; with one row of slack the lowest index is 1 + 29, and the
  // last row is 49.
  editor.verticalScrollBar()->setValue(600);
  QCoreApplication::processEvents();
  ASSERT_FALSE(owner.asked.empty());
  EXPECT_GE(*owner.asked.begin(), 1 + 29);
  EXPECT_LE(*owner.asked.rbegin(), 1 + 49);
}

}  // namespace
