/*
 * Checks that a control bar docks in a QMainWindow, can be found by its control id and can hold a
 * tab widget.
 */
#include "guitoolkit/controlbar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>

#include "guitoolkit/controlid.h"

namespace {

TEST(ControlBar, DocksAWorkTabWithItsTabs) {
  QMainWindow frame;
  auto* bar = new CGuiControlBar;
  // Creation without a parent fails but leaves the object usable, so the same bar is created again
  // with a frame.
  EXPECT_FALSE(bar->Create("Output", nullptr, 2453));
  ASSERT_TRUE(bar->Create("Output", &frame, 2453));
  // The bottom is the default area until DockAt moves the bar.
  EXPECT_EQ(frame.dockWidgetArea(bar), Qt::BottomDockWidgetArea);
  EXPECT_EQ(gui::FindControl<CGuiControlBar>(&frame, 2453), bar);
  bar->DockAt(Qt::LeftDockWidgetArea);
  EXPECT_EQ(frame.dockWidgetArea(bar), Qt::LeftDockWidgetArea);

  auto* tabs = new CGuiWorkTab;
  ASSERT_TRUE(tabs->Create(bar, 124));
  bar->setWidget(tabs);
  tabs->Addtab(new QLabel("one"), "Output");
  tabs->Addtab(new QLabel("two"), "Second");
  tabs->SetCurtab(1);
  EXPECT_EQ(tabs->GetCount(), 2);
  EXPECT_EQ(tabs->GetCurtab(), 1);
  EXPECT_EQ(tabs->tabText(0), "Output");
  EXPECT_NE(tabs->GetSafeHwnd(), nullptr);
}

}  // namespace
