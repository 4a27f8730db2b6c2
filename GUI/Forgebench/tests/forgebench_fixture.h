/*
 * Gives each test a fresh application, main window and temporary folders, with helpers that write
 * a source, open it as a view and wait for its build. SetUp works from the bottom up: protocol
 * files, catalogues, their registration, then the application. TearDown ends the application first
 * and clears the registration last. Part of the work arrives through the event loop, so the
 * helpers run it before a test looks at results.
 */
#pragma once

// Forgebench started in-process over a small installation tree of its own (the build's compiled
// protocols and a reassembly double as defrag), with a scripted prompter.

#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QTextEdit>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/forgebenchapp.h"
#include "app/mainfrm.h"
#include "app/resource_ids.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/commandset.h"
#include "guitoolkit/doctemplate.h"
#include "guitoolkit/qtwindowtarget.h"
#include "install_tree.h"
#include "source/qor1doc.h"
#include "source/qor1view.h"
#include "stack/forgebenchdoc.h"
#include "testing/gtest/xml_environment.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/gui/walk_driver.h"
#include "testing/temp_dir.h"
#include "viewparts/winmessages.h"

// Member order matters: stacks is built on the raw pointer of protocols, so it is declared later
// and destroyed earlier.
class ForgebenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(TALVEX_TREE) / "protocol"))
      std::filesystem::copy_file(entry.path(), tree.protocol() / entry.path().filename());
    // The module and the protocol files go into the tree before the catalogues are made from it.
    tree.AddModule(3, "defrag");
    protocols = tree.MakeProtocolCatalogue();
    stacks = std::make_unique<install_tree::StackCatalogue>(tree.dirs(), protocols.get());
    // Only raw pointers are registered; the fixture keeps ownership, so the registration has to be
    // cleared while the members still exist.
    SetForgebenchCatalogues({tree.dirs(), protocols.get(), stacks.get()});
    app = std::make_unique<CForgebenchApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = qobject_cast<CMainFrame*>(app->GetMainWnd());
    ASSERT_NE(frame, nullptr);
  }
  void TearDown() override {
    // A test may end with a build still running, so it is waited for while the frame exists. The
    // frame is null when SetUp stopped early, since TearDown runs even then.
    if (frame) gui::WaitInEventLoop([&] { return !frame->GetBuilder().IsRunning(); });
    app.reset();
    testing_support::SettleEvents();
    SetForgebenchCatalogues({});
  }

  /// A file of the test's own folder with text; its path.
  QString Write(const char* name, const std::string& text) {
    std::filesystem::path path = files.path() / name;
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps "\r\n" as given, and an existing file is replaced.
    std::ofstream(path, std::ios::binary) << text;
    return QString::fromStdString(path.string());
  }
  static std::string Read(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll().toStdString();
  }

  CQor1View* OpenSource(const QString& path) {
    CDocument* document = app->OpenDocumentFile(path);
    // Null stands for a failed open, a document without views and, through the cast below, a view
    // of another type.
    if (!document || document->GetViews().empty()) return nullptr;
    testing_support::SettleEvents();
    return dynamic_cast<CQor1View*>(document->GetViews().front());
  }

  /// Waits for the build and for its lines to reach the output.
  void WaitForBuild() {
    gui::WaitInEventLoop([&] { return !frame->GetBuilder().IsRunning(); });
    // Output lines can still be queued when the builder stops; several rounds also handle events
    // that earlier ones post.
    for (int i = 0; i < 3; ++i) testing_support::SettleEvents();
  }
  QString Output() const { return frame->GetOutputWindow()->GetEdit()->toPlainText(); }

  testing_support::ScriptedPrompter prompter;
  testing_support::TempDir files;
  install_tree::Tree tree;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols;
  std::unique_ptr<install_tree::StackCatalogue> stacks;
  std::unique_ptr<CForgebenchApp> app;
  CMainFrame* frame = nullptr;
};
