// The progress dialog: it shows the owner's percent and closes itself at 100; Cancel ends it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include "guitoolkit/controlid.h"
#include "viewparts/jexprogressdlg.h"

namespace {

TEST(ProgressDialog, ClosesItselfAtOneHundredAndShowsThePercent) {
  CJexProgressDialog dialog;
  EXPECT_EQ(dialog.GetTimerMilliSecond(), 500);
  dialog.SetTimerMilliSecond(20);
  for (int done : {100, 150}) {
    dialog.Percent = done;
    EXPECT_EQ(dialog.DoModal(), IDOK) << done;
  }
  dialog.Percent = 42;
  QString shown;
  QTimer::singleShot(100, [&] {
    shown = dialog.findChild<QLabel*>()->text();
    dialog.Percent = 100;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(shown, "42% completed...");
  EXPECT_EQ(dialog.Percent.load(), 100);  // never reset by the dialog
}

TEST(ProgressDialog, CancelEndsItWithIdCancel) {
  CJexProgressDialog dialog;
  dialog.SetTimerMilliSecond(20);
  QTimer::singleShot(50, [&] { static_cast<QDialog&>(dialog).reject(); });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(dialog.Percent.load(), 0);
}

}  // namespace
