#pragma once

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/resources.h"
#include "guitoolkit/view.h"
#include "guitoolkit/winapp.h"
#include "testing/gui/walk_driver.h"

// A small MDI program for the framework's tests: its own resource module (menu 128 while no
// document is open, menu 129 of the document template, toolbar 128 over a painted strip,
// accelerators 128, strings, dialog 300), an application with one template and a main frame.
namespace test_program {

constexpr UINT ID_FIND = 32827, ID_SELECT_ALL = 32868, ID_VIEW_ONLY = 32900, ID_OPEN_DIALOG = 32901;

inline ResourceModule MakeModule(const QString& stripPath) {
  ResourceModule m;
  m.name = "test program";
  m.menus[128] = {
      MenuPopup("&File",
                {MenuCommand(ID_FILE_NEW, "&New\tCtrl+N"), MenuCommand(ID_FILE_OPEN, "&Open...\tCtrl+O"),
                 MenuSeparator(), Grayed(MenuCommand(ID_FILE_MRU_FILE1, "Recent File")), MenuSeparator(),
                 MenuCommand(ID_APP_EXIT, "E&xit")}),
      MenuPopup("&View",
                {MenuCommand(ID_VIEW_TOOLBAR, "&Toolbar"), MenuCommand(ID_VIEW_STATUS_BAR, "&Status Bar")}),
  };
  m.menus[129] = {
      MenuPopup("&File", {MenuCommand(ID_FILE_NEW, "&New\tCtrl+N"), MenuCommand(ID_FILE_CLOSE, "&Close"),
                          MenuCommand(ID_FILE_SAVE, "&Save\tCtrl+S"), MenuSeparator(),
                          Grayed(MenuCommand(ID_FILE_MRU_FILE1, "Recent File")), MenuSeparator(),
                          MenuCommand(ID_APP_EXIT, "E&xit")}),
      MenuPopup("&Edit", {MenuCommand(ID_FIND, "&Find String\tCtrl+F"),
                          MenuCommand(ID_SELECT_ALL, "&Select All Frames\tCtrl+A"),
                          MenuPopup("&More", {MenuCommand(ID_VIEW_ONLY, "View Only"),
                                              MenuCommand(ID_OPEN_DIALOG, "Open &Dialog...")})}),
      MenuPopup("&Window",
                {MenuCommand(ID_WINDOW_CASCADE, "&Cascade"), MenuCommand(ID_WINDOW_TILE_HORZ, "&Tile")}),
  };
  m.toolbars[128] = {16, 16, {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR, ID_FIND, ID_VIEW_ONLY}};
  m.accelerators[128] = {{"Ctrl+N", ID_FILE_NEW}, {"Ctrl+F", ID_FIND}, {"Ctrl+Ins", ID_FIND}};
  m.strings = {{128, "Test Program"},
               {129, "\nDoc\nDoc\nTest Files (*.tst)\n.tst\nTest.Document\nTest Document"},
               {ID_FILE_NEW, "Create a new document\nNew"},
               {ID_FIND, "Find string in the view\nFind string"},
               {ID_FILE_MRU_FILE1, "Open this document"},
               {57345, "Ready"}};
  m.dialogs[300] = {"Test Dialog", "MS Shell Dlg", 8};
  m.bitmaps[128] = stripPath.toStdString();
  return m;
}

// Five 16 x 16 images in five colours, one per button.
inline QString PaintStrip(const QString& folder) {
  QImage strip(5 * 16, 16, QImage::Format_ARGB32);
  strip.fill(Qt::transparent);
  QPainter painter(&strip);
  const Qt::GlobalColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::darkYellow, Qt::magenta};
  for (int i = 0; i < 5; ++i) painter.fillRect(i * 16 + 2, 2, 12, 12, colours[i]);
  painter.end();
  QString path = folder + "/strip128.png";
  strip.save(path);
  return path;
}

// Commands and states each target logs, so that tests see who ran a command.
struct Log {
  std::vector<std::string> ran;
};
inline Log* commandLog = nullptr;

class TestDocument : public CDocument {
 public:
  // Paths that fail to open or to save.
  static inline QSet<QString> refused;
  TestDocument() {
    OnCommand(ID_FIND, [] {
      if (commandLog) commandLog->ran.push_back("document");
    });
  }
  bool OnOpenDocument(const QString& path) override {
    return !refused.contains(QFileInfo(path).fileName()) && CDocument::OnOpenDocument(path);
  }
  bool OnSaveDocument(const QString& path) override {
    if (refused.contains(QFileInfo(path).fileName())) return false;
    saved.push_back(path);
    return CDocument::OnSaveDocument(path);
  }
  // Every path a document saved to, in order.
  static inline std::vector<QString> saved;
};

class TestView : public CView {
 public:
  TestView() {
    OnCommand(
        ID_VIEW_ONLY, [this] { ranHere.push_back("view"); },
        [this](CCmdUI& ui) { ui.Enable(viewOnlyEnabled); });
  }
  void OnInitialUpdate() override { ++initialUpdates; }
  int initialUpdates = 0;
  bool viewOnlyEnabled = true;
  std::vector<std::string> ranHere;
};

class TestChildFrame : public CMDIChildWnd {};

// The program: resources current, one template, a main frame of menu 128 with toolbar 128.
class Program {
 public:
  /// keepSettings reads the recent files an earlier program of the same key left.
  explicit Program(int recentFiles = 4, QString registryKey = "Talvex Tests", bool keepSettings = false) {
    if (!keepSettings) QSettings(registryKey, "framework").clear();
    strip = PaintStrip(folder.path());
    module = MakeModule(strip);
    handle = ResourceRegistry::instance().AddModule(module);
    ResourceRegistry::instance().SetCurrent(handle);
    app = std::make_unique<CWinApp>();
    app->SetRegistryKey(registryKey, "framework");
    app->LoadStdProfileSettings(recentFiles);
    app->AddDocTemplate(CDocTemplate::Make<TestDocument, TestChildFrame, TestView>(129));
    auto main = std::make_unique<CMDIFrameWnd>();
    frame = main.get();
    frame->LoadFrame(128);
    frame->LoadToolBar(128);
    frame->CreateStatusBar();
    frame->DragAcceptFiles();
    app->SetMainWnd(std::move(main));
    frame->resize(640, 400);
    frame->show();
  }
  ~Program() {
    app.reset();
    testing_support::SettleEvents();
    ResourceRegistry::instance().RemoveModule(handle);
    TestDocument::refused.clear();
    TestDocument::saved.clear();
  }

  // A file of the folder (made when make is set) and its path.
  QString File(const QString& name, bool make = true) const {
    QString path = folder.path() + "/" + name;
    if (make) {
      QFile file(path);
      file.open(QIODevice::WriteOnly);
    }
    return path;
  }
  TestView* ActiveView() const { return dynamic_cast<TestView*>(frame->GetActiveView()); }
  size_t Documents() const { return app->GetDocManager().GetOpenDocumentCount(); }

  QTemporaryDir folder;
  QString strip;
  ResourceModule module;
  HINSTANCE handle;
  std::unique_ptr<CWinApp> app;
  CMDIFrameWnd* frame;
};

}  // namespace test_program
