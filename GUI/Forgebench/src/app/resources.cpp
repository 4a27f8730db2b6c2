/*
 * Describes the application's menus, toolbars, shortcuts, strings, dialogs and bitmaps as data in
 * one resource module. Small builders make the popups that several menus share, and Make puts
 * everything together under the ids of resource_ids.h. The module is built on first use and lives
 * until the program ends; asking for its handle registers it once. The code that loads a menu or a
 * frame refers to the entries by id, so an entry and its users must change together.
 */
#include "app/resources.h"

#include "app/resource_ids.h"
#include "guitoolkit/recentfilelist.h"

namespace forgebench {

namespace {

// With document false, for the frame without an open document, the popup lacks Save, Save As,
// Print and Print Preview. The other entries are common to both forms.
MenuItem FilePopup(bool document) {
  // In the labels "&" marks the access key and the text after "\t" is the shortcut shown at the
  // right. That text is only a label: the key itself works through the accelerator table in Make,
  // so the two have to be changed together. Here Ctrl+N stands beside a submenu, yet its
  // accelerator sends ID_FILE_NEW, which asks for the kind of document.
  std::vector<MenuItem> items = {
      MenuPopup("&New\tCtrl+N", {MenuCommand(ID_FILE_NEW_STK, "New Protocol Stack"),
                                 MenuCommand(ID_FILE_NEW_QOR1, "New QOR.1 File"),
                                 MenuCommand(ID_FILE_NEW_ASN1, "New ASN.1 File")}),
      MenuCommand(ID_FILE_OPEN, "&Open...\tCtrl+O"), MenuCommand(ID_FILE_CLOSE, "&Close")};
  if (document) {
    items.push_back(MenuCommand(ID_FILE_SAVE, "&Save\tCtrl+S"));
    items.push_back(MenuCommand(ID_FILE_SAVE_AS, "Save &As..."));
    items.push_back(MenuSeparator());
    items.push_back(MenuCommand(ID_FILE_PRINT, "&Print...\tCtrl+P"));
    items.push_back(MenuCommand(ID_FILE_PRINT_PREVIEW, "Print Pre&view"));
  }
  items.push_back(MenuCommand(ID_FILE_PRINT_SETUP, "P&rint Setup..."));
  items.push_back(MenuSeparator());
  // Starts grayed, as a placeholder under the first recent-file id.
  items.push_back(Grayed(MenuCommand(ID_FILE_MRU_FILE1, "Recent File")));
  items.push_back(MenuSeparator());
  items.push_back(MenuCommand(ID_APP_EXIT, "E&xit"));
  return MenuPopup("&File", std::move(items));
}

MenuItem ViewPopup() {
  return MenuPopup(
      "&View", {MenuCommand(ID_VIEW_TOOLBAR, "&Toolbar"), MenuCommand(ID_VIEW_STATUS_BAR, "&Status Bar")});
}
// Used only in the menus of the two document types, as the frame without a document has no windows
// to arrange.
MenuItem WindowPopup() {
  return MenuPopup(
      "&Window",
      {MenuCommand(ID_WINDOW_NEW, "&New Window"), MenuCommand(ID_WINDOW_CASCADE, "&Cascade"),
       MenuCommand(ID_WINDOW_TILE_HORZ, "&Tile"), MenuCommand(ID_WINDOW_ARRANGE, "&Arrange Icons")});
}
MenuItem HelpPopup() { return MenuPopup("&Help", {MenuCommand(ID_APP_ABOUT, "&About Forgebench...")}); }

// Menus, toolbars, accelerators, strings, dialogs and bitmaps each have their own map, so an id
// need only be unique within its kind.
ResourceModule Make() {
  ResourceModule m;
  m.name = "Forgebench";
  m.menus[IDR_MAINFRAME] = {FilePopup(false), ViewPopup(), HelpPopup()};
  // The key is the id given to the stack template, so this menu belongs to its documents. It
  // offers fewer editing commands than the source menu: no Redo, Find or Go To, and no Build
  // popup.
  m.menus[IDR_FORGEBENCH_STK] = {
      FilePopup(true),
      MenuPopup("&Edit",
                {MenuCommand(ID_EDIT_UNDO, "&Undo\tCtrl+Z"), MenuSeparator(),
                 MenuCommand(ID_EDIT_CUT, "Cu&t\tCtrl+X"), MenuCommand(ID_EDIT_COPY, "&Copy\tCtrl+C"),
                 MenuCommand(ID_EDIT_PASTE, "&Paste\tCtrl+V")}),
      ViewPopup(), WindowPopup(), HelpPopup()};
  // Belongs to the source template, whose documents can be searched and compiled.
  m.menus[IDR_FORGEBENCH_QOR1] = {
      FilePopup(true),
      MenuPopup("&Edit",
                {MenuCommand(ID_EDIT_UNDO, "&Undo\tCtrl+Z"), MenuCommand(ID_EDIT_REDO, "&Redo\tCtrl+Y"),
                 MenuSeparator(), MenuCommand(ID_EDIT_CUT, "Cu&t\tCtrl+X"),
                 MenuCommand(ID_EDIT_COPY, "&Copy\tCtrl+C"), MenuCommand(ID_EDIT_PASTE, "&Paste\tCtrl+V"),
                 MenuCommand(ID_EDIT_CLEAR, "&Delete\tDel"), MenuSeparator(),
                 MenuCommand(ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A"), MenuSeparator(),
                 MenuCommand(ID_EDIT_FIND, "&Find...\tCtrl+F"), MenuCommand(ID_EDIT_REPEAT, "Find &Next\tF3"),
                 MenuCommand(ID_EDIT_FIND_PREVIOUS, "Find Previous\tShift+F3"),
                 MenuCommand(ID_EDIT_REPLACE, "R&eplace...\tCtrl+H"), MenuSeparator(),
                 MenuCommand(ID_EDIT_READONLY, "Read &Only"), MenuCommand(ID_EDIT_GOTO, "&Go To\tCtrl+G")}),
      MenuPopup("Build",
                {MenuCommand(ID_BUILD_COMPILE, "&Compile\tF7"), MenuCommand(ID_BUILD_OPTION, "Build Option"),
                 MenuCommand(ID_POST_BUILD_EVENT, "Post Build Event")}),
      ViewPopup(),
      WindowPopup(),
      HelpPopup()};
  // The context menu of the output edit, which loads it by this id. Copy, Clear All and Copy All
  // reach handlers that the edit binds in its constructor.
  m.menus[IDR_CONSOLE_MENU] = {MenuPopup(
      "Console Menu",
      {MenuCommand(ID_EDIT_COPY, "&Copy\tCtrl+C"), MenuCommand(ID_CONSOLE_CLEAR_ALL, "Clear All"),
       MenuCommand(ID_CONSOLE_COPY_ALL, "Copy All"), MenuCommand(ID_CONSOLE_PASTE, "&Paste\tCtrl+V")})};

  // The ids stand in the order of the buttons, and ID_SEPARATOR puts a gap between groups.
  m.toolbars[IDR_MAINFRAME] = {
      16, 15, {ID_FILE_NEW,    ID_FILE_OPEN,       ID_FILE_SAVE,     ID_SEPARATOR,  ID_TOOL_32785,
               ID_EDIT_CUT,    ID_EDIT_COPY,       ID_EDIT_PASTE,    ID_SEPARATOR,  ID_TOOL_32781,
               ID_TOOL_32782,  ID_TOOL_32783,      ID_BUILD_COMPILE, ID_SEPARATOR,  ID_NAV_BACK,
               ID_NAV_FORWARD, ID_GOTO_DEFINITION, ID_SEPARATOR,     ID_TOOL_32784, ID_FILE_PRINT,
               ID_APP_ABOUT}};
  // The key is 130, the same number as the source menu, but here it selects a toolbar; its picture
  // is entered under the same id in the bitmaps below.
  m.toolbars[IDR_STK_TOOLS] = {
      24, 24, {ID_STK_SELECT, ID_STK_ADD_PROTOCOL_TOOL, ID_STK_ADD_LINK_TOOL, ID_STK_TOOL_4}};

  // One table under the main frame's id holds the shortcuts for both document types, including
  // those of the source editor such as F3. A command may have two keys: Ctrl+C and Ctrl+Ins both
  // send ID_EDIT_COPY.
  m.accelerators[IDR_MAINFRAME] = {
      {"F7", ID_BUILD_COMPILE},   {"Ctrl+G", ID_EDIT_GOTO},        {"Ctrl+N", ID_FILE_NEW},
      {"Ctrl+O", ID_FILE_OPEN},   {"Ctrl+S", ID_FILE_SAVE},        {"Ctrl+P", ID_FILE_PRINT},
      {"Ctrl+C", ID_EDIT_COPY},   {"Ctrl+Ins", ID_EDIT_COPY},      {"Ctrl+X", ID_EDIT_CUT},
      {"Shift+Del", ID_EDIT_CUT}, {"Ctrl+V", ID_EDIT_PASTE},       {"Shift+Ins", ID_EDIT_PASTE},
      {"Ctrl+Z", ID_EDIT_UNDO},   {"Alt+Backspace", ID_EDIT_UNDO}, {"F6", ID_NEXT_PANE},
      {"Shift+F6", ID_PREV_PANE}, {"Ctrl+Y", ID_EDIT_REDO},        {"Ctrl+A", ID_EDIT_SELECT_ALL},
      {"Ctrl+F", ID_EDIT_FIND},   {"F3", ID_EDIT_REPEAT},          {"Shift+F3", ID_EDIT_FIND_PREVIOUS},
      {"Ctrl+H", ID_EDIT_REPLACE}};

  // Entry 129 follows the MFC document string, whose seven fields are divided by "\n" and known by
  // position: window title, document name, name for File New, filter text, extension, and registry
  // id and name. The leading "\n" leaves the title empty and must stay, or the others would shift.
  // In command strings the part before "\n" is the status bar prompt and the part after it the
  // tool tip.
  m.strings = {
      {128, "Forgebench"},
      {129,
       "\nForgebench\nForgebench\nForgebench Files (*.stk)\n.stk\nForgebench.Document\nForgebench.Document"},
      {IDP_OLE_INIT_FAILED,
       "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
      {57344, "Forgebench"},
      {AFX_IDS_IDLEMESSAGE, "Ready"},
      {ID_STK_SELECT, "Select ...."},
      {ID_STK_ADD_PROTOCOL_TOOL, "Add Protocol"},
      {ID_STK_ADD_LINK_TOOL, "Add Protocol Link"},
      {ID_BUILD_COMPILE, "Compile the QOR.1 file\nCompile"},
      {ID_NAV_BACK, "Go back to the last place\nBack"},
      {ID_NAV_FORWARD, "Go forward\nForward"},
      {ID_GOTO_DEFINITION, "Go to the definition of the selection\nGo To Definition"},
      {ID_FILE_MRU_FILE1, "Open this document"}};

  // An entry holds only the caption and the font; the About, Go To Line and New dialogs create
  // their controls in OnInitDialog.
  m.dialogs[IDD_ABOUTBOX] = {"About Forgebench", "MS Shell Dlg", 8};
  m.dialogs[IDD_POST_BUILD_EVENT] = {"Post Build Event Dialog", "MS Shell Dlg", 8};
  m.dialogs[IDD_GOTO_LINE] = {"Go To Line", "MS Shell Dlg", 8};
  m.dialogs[IDD_NEW_STK_QOR1] = {"New Protocol Stack/QOR.1 Script", "MS Shell Dlg", 8};

  // The paths name files in the Qt resource system, and each file name repeats the number of its
  // id: 133 normal, 132 hot, 130 for the stack tools.
  m.bitmaps[IDB_TOOLBAR_NORMAL] = ":/forgebench/toolbar133.png";
  m.bitmaps[IDB_TOOLBAR_HOT] = ":/forgebench/toolbar132.png";
  m.bitmaps[IDR_STK_TOOLS] = ":/forgebench/toolbar130.png";
  return m;
}

}  // namespace

const ResourceModule& Resources() {
  // Built on the first call and then kept, so the returned reference stays valid until the program
  // ends.
  static const ResourceModule module = Make();
  return module;
}

HINSTANCE ResourceModuleHandle() {
  // The static makes registration happen once; later calls return the same handle instead of
  // adding the module again.
  static const HINSTANCE handle = ResourceRegistry::instance().AddModule(Resources());
  return handle;
}

}  // namespace forgebench
