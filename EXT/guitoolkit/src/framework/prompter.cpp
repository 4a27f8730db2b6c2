/*
 * Sends message boxes, file, folder and colour choices and popup menus through one replaceable
 * object. gui::prompter() gives the installed Prompter, or the Qt implementation here when none is
 * installed. InstallPrompter returns the previous pointer so that the caller can put it back
 * later, and it takes no ownership, so an installed object must outlive its use.
 */
#include "guitoolkit/prompter.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>

#include "guitoolkit/colors.h"

Prompter::~Prompter() = default;

namespace {

struct ButtonSet {
  std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;  // in order, with their answer
};

// The order of the pairs matters, because MessageBox picks the default button by its position. A
// type not listed gets a lone OK.
ButtonSet ButtonsOf(UINT type) {
  using B = QMessageBox;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{{B::Ok, IDOK}, {B::Cancel, IDCANCEL}}};
    case MB_ABORTRETRYIGNORE:
      return {{{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}}};
    case MB_YESNOCANCEL:
      return {{{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}}};
    case MB_YESNO:
      return {{{B::Yes, IDYES}, {B::No, IDNO}}};
    case MB_RETRYCANCEL:
      return {{{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}}};
    default:
      return {{{B::Ok, IDOK}}};
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONWARNING:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

class QtPrompter final : public Prompter {
 public:
  int MessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type) override {
    // A box without a caption is titled with the application's name.
    QMessageBox box(IconOf(type), caption.isEmpty() ? QApplication::applicationName() : caption, text,
                    QMessageBox::NoButton, parent);
    auto set = ButtonsOf(type);
    for (auto [button, answer] : set.buttons) box.addButton(button);
    // The default button's position is kept from bit 8 upwards: MB_DEFBUTTON2 is 0x100, which
    // shifts to 1, the second button. A position beyond the set leaves the choice to Qt.
    size_t defaultIndex = (type & MB_DEFMASK) >> 8;
    if (defaultIndex < set.buttons.size()) box.setDefaultButton(set.buttons[defaultIndex].first);
    auto pressed = QMessageBox::StandardButton(box.exec());
    for (auto [button, answer] : set.buttons)
      if (button == pressed) return answer;
    // Closed without a button: the cancelling answer where there is one.
    return set.buttons.size() == 1 ? set.buttons[0].second : IDCANCEL;
  }
  QString OpenFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override {
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
  }
  QString SaveFileName(QWidget* parent, const QString& caption, const QString& folder,
                       const QString& filter) override {
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
  }
  QString FolderName(QWidget* parent, const QString& caption, const QString& folder) override {
    return QFileDialog::getExistingDirectory(parent, caption, folder);
  }
  bool ChooseColor(QWidget* parent, COLORREF& colour) override {
    QColor chosen = QColorDialog::getColor(gui::fromColorRef(colour), parent);
    // A cancelled dialog returns an invalid colour; the caller's value is then left unchanged.
    if (!chosen.isValid()) return false;
    colour = gui::toColorRef(chosen);
    return true;
  }
  UINT TrackPopupMenu(QMenu* menu, const QPoint& globalPos) override {
    // exec returns null when the menu is dismissed, which CommandOf turns into 0.
    return gui::CommandOf(menu->exec(globalPos));
  }
};

QtPrompter qtPrompter;
Prompter* installed = nullptr;

}  // namespace

namespace gui {

Prompter& prompter() { return installed ? *installed : qtPrompter; }

Prompter* InstallPrompter(Prompter* prompter) { return std::exchange(installed, prompter); }

// Zero means no command, either for a null action or for one whose data holds no number.
UINT CommandOf(const QAction* action) { return action ? action->data().toUInt() : 0; }

}  // namespace gui
