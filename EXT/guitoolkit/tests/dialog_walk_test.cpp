/*
 * Drives modal dialogs with simulated keys, first alone and then inside a whole program run.
 * DoModal blocks until the dialog ends, so what should happen inside the dialog is handed to
 * WalkDriver::OnNextModal beforehand. The second test also answers the message box through a
 * ScriptedPrompter and checks the screenshots taken at each step.
 */
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <filesystem>

#include "guitoolkit/commandset.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/dialog.h"
#include "test_program.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/walk_driver.h"

namespace {

using namespace test_program;

// Dialog 300: a name field (control 1001) with OK and Cancel.
class NameDialog : public CDialog {
 public:
  explicit NameDialog(UINT templateId = 300, QWidget* parent = nullptr) : CDialog(templateId, parent) {}
  QString name;

 protected:
  bool OnInitDialog() override {
    auto* layout = new QVBoxLayout(this);
    m_edit = new QLineEdit(this);
    // The tests find the field by this id and not through the private member.
    gui::SetControlId(m_edit, 1001);
    layout->addWidget(m_edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons end in accept and reject like the Return and Escape keys do, so both ways give
    // the same result.
    connect(buttons, &QDialogButtonBox::accepted, this, &NameDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NameDialog::reject);
    layout->addWidget(buttons);
    return true;
  }
  void OnOK() override {
    // The text is copied only on OK. After Cancel, name stays empty, which the Escape case below
    // relies on.
    name = m_edit->text();
    CDialog::OnOK();
  }

 private:
  QLineEdit* m_edit = nullptr;
};

TEST(Dialogs, ATemplateGivesCaptionAndFontAndEnterOrEscapeEndsTheDialog) {
  Program program;
  testing_support::WalkDriver driver("dialog", program.frame);
  struct Case {
    Qt::Key key;
    int result;
    QString name;
  };
  // Both cases type the same text. Only the key that ends the dialog decides whether it arrives in
  // name.
  for (const Case& c : {Case{Qt::Key_Return, IDOK, "s1"}, Case{Qt::Key_Escape, IDCANCEL, ""}}) {
    NameDialog dialog;
    driver.OnNextModal([&](QDialog* shown) {
      QTest::keyClicks(gui::FindControl<QLineEdit>(shown, 1001), "s1");
      QTest::keyClick(shown, c.key);
    });
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(dialog.name, c.name);
    EXPECT_EQ(dialog.windowTitle(), "Test Dialog");
    EXPECT_EQ(QFontInfo(dialog.font()).family(), "DejaVu Sans");
    EXPECT_EQ(dialog.font().pointSize(), 8);
    // The module shows which resource library the template was found in.
    EXPECT_EQ(dialog.GetTemplate().module, program.handle);
  }
  // Every queued handler has met its dialog; one left over would mean that a DoModal showed
  // nothing.
  EXPECT_EQ(driver.PendingModals(), 0u);
  // No template has id 999, so DoModal gives -1 without showing a dialog.
  NameDialog missing(999);
  EXPECT_EQ(missing.DoModal(), -1);
}

TEST(Walk, AProgramIsWalkedStepByStepWithAScreenshotEach) {
  Program program;
  testing_support::ScriptedPrompter prompter;
  testing_support::WalkDriver walk("framework-walk", program.frame);
  QString named;
  walk.Step("start", [] {});
  walk.Step("new-document", [&] { QTest::keyClick(program.frame, Qt::Key_N, Qt::ControlModifier); });
  // The view gets its handler only now, because it does not exist before the new-document step.
  program.ActiveView()->OnCommand(ID_OPEN_DIALOG, [&] {
    NameDialog dialog(300, program.frame);
    if (dialog.DoModal() == IDOK) program.ActiveView()->GetDocument()->SetTitle(named = dialog.name);
  });
  walk.OnNextModal([](QDialog* dialog) {
    QTest::keyClicks(gui::FindControl<QLineEdit>(dialog, 1001), "capture-1");
    QTest::keyClick(dialog, Qt::Key_Return);
  });
  walk.Step("named", [&] { program.frame->Commands().Execute(ID_OPEN_DIALOG); });
  // Answers the question that closing the modified document raises in the next step.
  prompter.AnswerMessage(IDNO);
  walk.Step("closed", [&] {
    program.ActiveView()->GetDocument()->SetModifiedFlag();
    program.frame->Commands().Execute(ID_FILE_CLOSE);
  });

  EXPECT_EQ(named, "capture-1");
  EXPECT_EQ(program.Documents(), 0u);
  // The 7 at the end is IDNO, and the question already uses the title that came from the dialog.
  EXPECT_EQ(prompter.log(),
            QStringList({"message \"" + qApp->applicationName() + "\" \"Save changes to capture-1?\" -> 7"}));
  ASSERT_EQ(walk.shots().size(), 5u) << "four steps and the dialog";
  for (const auto& shot : walk.shots()) EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
  // The dialog appears while the third step is running and shares its number 03. That is why the
  // last step is the fifth picture but carries the number 04.
  EXPECT_EQ(walk.shots()[2].filename(), "framework-walk-03-Test_Dialog.png");
  EXPECT_EQ(walk.shots()[4].filename(), "framework-walk-04-closed.png");
}

}  // namespace
