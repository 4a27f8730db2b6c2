/*
 * Checks the resource library against tables written out by hand: menus, toolbars, accelerators,
 * strings, dialogs, bitmaps and icons. Most tests read the parsed resources through Library, while
 * images and keys go through the gui loaders, so these are tested along with the data. Ids, order
 * and texts are compared exactly, so an intended change to a resource has to be repeated in the
 * table here.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QKeySequence>
#include <QStringList>

#include "guitoolkit/qtresources.h"
#include "guitoolkit/resources.h"
#include "testing/gui/qt_printers.h"
#include "viewparts/resource_ids.h"
#include "viewparts/resourcelib.h"

namespace {

const ResourceModule& Library() { return *ResourceRegistry::instance().Module(GetGuiResourceLibInstance()); }

// A menu as lines "<popup>|<id>|<text>", "<popup>|-" for separators and "<popup>|><title>" for
// submenus, popups nested with "/".
void Flatten(const std::vector<MenuItem>& items, const QString& popup, QStringList& lines) {
  for (const MenuItem& item : items) {
    QString text = QString::fromStdString(item.text);
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        lines << popup + "|-";
        break;
      case MenuItem::Kind::Command:
        lines << popup + "|" + QString::number(item.id) + "|" + text + (item.grayed ? " (grayed)" : "") +
                     (item.checked ? " (checked)" : "");
        break;
      case MenuItem::Kind::Popup:
        // A top-level popup gets no line of its own; its title shows only as the prefix of its
        // entries. The first line of a context menu is therefore its first entry.
        if (!popup.isEmpty()) lines << popup + "|>" + text;
        // A popup with an empty title passes on an empty path, so its commands begin with a bare
        // "|".
        Flatten(item.items, popup.isEmpty() ? text : popup + "/" + text, lines);
        break;
    }
  }
}

QStringList MenuLines(UINT id) {
  QStringList lines;
  // at() throws for an unknown id, so an absent menu fails the test instead of passing as an empty
  // list.
  Flatten(Library().menus.at(id), QString(), lines);
  return lines;
}

// The end of the File popup that both frame menus share. The loops put "&File|" in front, so "-"
// becomes the separator line "&File|-".
const QString kRecentAndExit[] = {"-", "57616|Recent File (grayed)", "-", "57665|E&xit"};

TEST(Catalogue, Menu128IsTheFramesMenuWhileNoDocumentIsOpen) {
  QStringList expected = {"&File|57600|&New Session\tCtrl+N", "&File|57601|&Open Session...\tCtrl+O"};
  for (const QString& line : kRecentAndExit) expected << "&File|" + line;
  expected << "&View|59392|&Toolbar"
           << "&View|59393|&Status Bar"
           << "&Help|57664|&About GUI_ZalMain...";
  // The whole list is compared, so an extra, missing or moved entry fails as well as a changed
  // text.
  EXPECT_EQ(MenuLines(IDR_MAINFRAME), expected);
}

TEST(Catalogue, Menu129IsTheSessionDocumentsMenu) {
  QStringList expected = {"&File|57600|&New Session\tCtrl+N", "&File|57601|&Open Session...\tCtrl+O",
                          "&File|57602|&Close Session", "&File|57603|&Save\tCtrl+S"};
  for (const QString& line : kRecentAndExit) expected << "&File|" + line;
  // Entries stand in menu order, not in the order of their ids. No separators are listed from here
  // on, so one added to any of these popups would show up as an unexpected "|-" line.
  expected << "&Edit|32827|&Find String\tCtrl+F"
           << "&Edit|32850|Find &Next String\tF3"
           << "&Edit|32851|Find &Previous String\tF4"
           << "&Edit|32868|&Select All Frames\tCtrl+A"
           << "Go|32862|&Go To Packet...\tCtrl+G"
           << "Go|32863|&First Packet"
           << "Go|32859|&Last Packet"
           << "Go|32860|&Previous Packet"
           << "Go|32861|&Next Packet"
           << "&Session|32830|Replay The Session"
           << "&Session|32791|Start Capture Data"
           << "&Session|32783|Pause The Processing Of Application"
           << "&Session|32787|Stop Capture Data"
           << "&Tools|32793|Decoder View Filter Config..."
           << "&Tools|32821|Config Message Overview Color Themes"
           << "&Tools|32826|Replace Protocol Stack"
           << "&Tools|32790|Unfreeze The Decoder View"
           << "&Tools|32789|Freeze The Decoder View"
           << "&Tools|32877|Config Message Overview Columns"
           << "&Tools|32773|Config Message Tree View Columns"
           << "&View|59392|&Toolbar"
           << "&View|59393|&Status Bar"
           << "&Window|57650|&Cascade"
           << "&Window|57651|&Tile"
           << "&Window|57649|&Arrange Icons"
           << "&Help|57664|&About Talvex";
  EXPECT_EQ(MenuLines(IDR_SESSION), expected);
}

TEST(Catalogue, PopupMenusCarryTheirCommands) {
  struct Case {
    UINT menu;
    std::vector<UINT> commands;  // every command of the menu, in order, submenus included
  };
  // Shared by two menus: the call variant has the same commands in the same order, with 32910
  // added at the end.
  const std::vector<UINT> overview = {32793, 32879, 32821, 32795, 32913, 32914, 32916,
                                      32814, 32815, 32824, 32826, 32827, 32895};
  std::vector<UINT> callMode = overview;
  callMode.push_back(32910);
  const Case cases[] = {
      {IDR_MT_CONTEXT, {32892, 32771, 32880, 32774, 32818, 32802, 32897}},
      {IDR_DUMP_CONTEXT, {32776, 32777, 32778, 32779, 32780, 32781}},
      {IDR_MO_CONTEXT, overview},
      {IDR_MO_CALL_CONTEXT, callMode},
      {IDR_PROTOCOL_BOX, {32807, 32808, 32809, 32810}},
      {IDR_PROTOCOL_LINK, {32812}},
      {IDR_STK_EDITOR, {32834, 57635, 32831, 32832, 32836}},
      {IDR_FILTER_APPLY, {32846, 32848}},
      {IDR_CALL_TABLE, {32882}},
      {IDR_SEQ_DIAGRAM, {32886, 32879, 32900}},
      {IDR_KPI_SCHEME, {32903, 32904}},
      {IDR_KPI_GRAPH, {32908}},
  };
  for (const Case& c : cases) {
    std::vector<UINT> commands;
    // A std::function, because the lambda has to call itself by name. It walks depth first, so the
    // commands of a submenu stand where the submenu stands, and separators are left out.
    std::function<void(const std::vector<MenuItem>&)> collect = [&](const std::vector<MenuItem>& items) {
      for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Command) commands.push_back(item.id);
        collect(item.items);
      }
    };
    const MenuResource& menu = Library().menus.at(c.menu);
    // ASSERT ends the whole test here, so the menus after a malformed one are not checked.
    ASSERT_EQ(menu.size(), 1u) << "a context menu is one popup: " << c.menu;
    collect(menu);
    EXPECT_EQ(commands, c.commands) << "menu " << c.menu;
  }
  QStringList stack = MenuLines(IDR_STK_EDITOR);
  // This is the check mark stored in the resource. The editor's GetPopupMenu sets it anew from the
  // fitting state at each opening.
  EXPECT_EQ(stack[0], "|32834|Draw fitting-well with the window (checked)");
  // The double space and the trailing space belong to the text and must be kept.
  EXPECT_EQ(MenuLines(IDR_MT_CONTEXT)[1], "M|>Apply As Condition In  Existing Filters ");
  EXPECT_EQ(Library().menus.at(IDR_MT_CONTEXT)[0].text, "M");
  QStringList generic = MenuLines(IDR_GENERIC_MDI);
  // This menu is only sampled: contains finds a line anywhere and says nothing about the order or
  // the rest.
  EXPECT_TRUE(generic.contains("&Edit|32852|&Go To...\tCtrl+G"));
  EXPECT_TRUE(generic.contains("&Edit|32793|Decoder View Filte&r\tCtrl+R"));
  EXPECT_TRUE(generic.contains("&Help|57664|&About GUI_ZalMain..."));
}

TEST(Catalogue, ToolbarsAndTheirStripsCutIntoSixteenPixelImages) {
  // A 0 is a separator and has no image. The 24 entries hold three of them, which leaves the 21
  // images expected below.
  const std::vector<UINT> main = {57600, 57601, 57603, 0,     32791, 32830, 32783, 32787,
                                  0,     32793, 32802, 32790, 32789, 0,     32883, 32863,
                                  32860, 32861, 32859, 32887, 32888, 32889, 32827, 57664};
  EXPECT_EQ(Library().toolbars.at(IDR_MAINFRAME).buttons, main);
  EXPECT_EQ(Library().toolbars.at(IDR_PROTOCOL_TOOLS).buttons,
            (std::vector<UINT>{32771, 32793, 32773, 32774}));
  struct Case {
    UINT toolbar, bitmap;
    size_t images;
  };
  // The image count is both the number of buttons and the strip's width divided by 16: 336 / 16 =
  // 21 and 64 / 16 = 4. Three strips serve toolbar 128, so each must have a cell for every button.
  for (const Case& c : {Case{128, 128, 21}, Case{128, 164, 21}, Case{128, 165, 21}, Case{144, 144, 4}}) {
    auto images = gui::ToolbarImages(c.toolbar, c.bitmap, GetGuiResourceLibInstance());
    EXPECT_EQ(images.size(), c.images) << c.bitmap;
    for (const auto& [id, image] : images) EXPECT_EQ(image.size(), QSize(16, 16)) << c.bitmap << " " << id;
  }
  // Every button has its own picture: no two cells of the strip are the same.
  auto images = gui::ToolbarImages(128, 164, GetGuiResourceLibInstance());
  // Starting b after a compares each pair once and never a picture with itself, which makes 210
  // comparisons for 21 images. Two equal cells would point to a strip cut at the wrong offset or a
  // button given its neighbour's picture.
  for (auto a = images.begin(); a != images.end(); ++a)
    for (auto b = std::next(a); b != images.end(); ++b)
      EXPECT_NE(a->second.toImage(), b->second.toImage()) << a->first << " and " << b->first;
}

TEST(Catalogue, TheMainFramesAcceleratorTable) {
  // LoadAccelerators is given no module, so the library has to be enabled first. The current
  // module is cleared right after loading, so that later tests do not depend on this one.
  EnableGuiResourceLib();
  auto keys = gui::LoadAccelerators(IDR_MAINFRAME);
  ResourceRegistry::instance().SetCurrent(nullptr);
  struct Case {
    UINT command;
    QStringList keys;
  };
  const Case cases[] = {
      {57634, {"Ctrl+C", "Ctrl+Ins"}},
      {57635, {"Shift+Del", "Ctrl+X"}},
      {57637, {"Ctrl+V", "Shift+Ins"}},
      {57643, {"Alt+Backspace", "Ctrl+Z"}},
      {57600, {"Ctrl+N"}},
      {57601, {"Ctrl+O"}},
      {57607, {"Ctrl+P"}},
      {57603, {"Ctrl+S"}},
      {32827, {"Ctrl+F"}},
      {57680, {"F6"}},
      {57681, {"Shift+F6"}},
      {32850, {"F3"}},
      {32851, {"F4"}},
      {32868, {"Ctrl+A"}},
      {32862, {"Ctrl+G"}},
  };
  size_t total = 0;
  for (const Case& c : cases) {
    QStringList got;
    // The index operator adds an empty list for an unknown command, so a missing command shows up
    // as a mismatch in the comparison below.
    for (const QKeySequence& key : keys[c.command]) {
      // The portable form names the keys the same way on every platform and in every language, so
      // the expected texts can be fixed.
      got << key.toString(QKeySequence::PortableText);
      // A key sequence can hold several strokes pressed in turn; an accelerator must be a single
      // one.
      EXPECT_EQ(key.count(), 1) << "one key each";
    }
    EXPECT_EQ(got, c.keys) << c.command;
    total += got.size();
  }
  // The loop proves that the listed keys exist, and this sum proves that there are no others: four
  // commands with two keys and eleven with one make 19 entries.
  EXPECT_EQ(total, Library().accelerators.at(IDR_MAINFRAME).size()) << "no key beyond the table";
}

TEST(Catalogue, StringsGiveTitlesPromptsAndTooltipsVerbatim) {
  struct Case {
    UINT id;
    const char* status;
    const char* tooltip;
  };
  // Status and tooltip are the two parts of one resource string, and an empty tooltip means that
  // the string has no second part. The comparison is letter for letter, spelling included, so
  // correcting a resource text means changing it here too.
  const Case cases[] = {
      {57600, "Create a new session", "New"},
      {57604, "Save the active session with a new name", "Save As"},
      {32790, "Unfreeze the decoder view", "Unfreeze the the deocder view"},
      {32827, "Find string in the decoder view", "Find string"},
      {32839, "Go to the begin of the messages", "Go to the begin"},
      {32776, "Show Hex View", ""},
      {32773, "Config MT View For Colors And Column Information", ""},
      {57616, "Open this document", ""},
      {57631, "Open this document", ""},
  };
  for (const Case& c : cases) {
    CommandPrompt prompt = SplitCommandString(Library().strings.at(c.id));
    EXPECT_EQ(prompt.status, c.status) << c.id;
    EXPECT_EQ(prompt.tooltip, c.tooltip) << c.id;
  }
  EXPECT_EQ(Library().strings.at(128), "Talvex");
  EXPECT_EQ(Library().strings.at(57344), "JEX");
  EXPECT_EQ(Library().strings.at(57345), "Ready");
  // One string holds seven parts separated by line breaks. It starts with a break, so the first
  // part is empty, and dropping that break would shift all the others by one place.
  EXPECT_EQ(Library().strings.at(129),
            "\nJEX\nJex\nTalvex Files (*.zal)\n.jex\nTalvexFileType\nTalvex Document");
  const char* indicators[] = {"EXT", "CAP", "NUM", "SCRL", "OVR", "REC"};
  // The indicator texts have consecutive ids in the order of the array: i = 3 reads 59139 and
  // expects "SCRL".
  for (UINT i = 0; i < 6; ++i) EXPECT_EQ(Library().strings.at(59136 + i), indicators[i]);
}

TEST(Catalogue, DialogTemplatesCaptionsAndFonts) {
  struct Case {
    UINT id;
    const char* caption;
    const char* font;
  };
  const Case cases[] = {
      {100, "About Talvex", "MS Sans Serif"},
      {101, "", "MS Sans Serif"},
      {106, "Message Filter Config", "MS Shell Dlg"},
      {137, "New Session Dialog", "MS Shell Dlg"},
      {139, "Open Session", "MS Shell Dlg"},
      {140, "Decoder View Filter Dialog", "MS Shell Dlg"},
      {150, "Dialog", "MS Shell Dlg"},
      {156, "Progress Dialog", "MS Shell Dlg"},
      {157, "Message Overview Color Theme Config", "MS Shell Dlg"},
      {158, "Protocol Stack Config Dialog", "MS Shell Dlg"},
      {159, "Replace Protocol Dialog", "MS Shell Dlg"},
      {160, "Select Protocol Stack Dialog", "MS Shell Dlg"},
      {169, "Go to message", "MS Shell Dlg"},
      {173, "Message Overview Column Config", "MS Shell Dlg"},
      {174, "Message Tree View Column Config", "MS Shell Dlg"},
      {176, "Run Application", "MS Shell Dlg"},
      {204, "KPI Time Selection Dialog", "MS Shell Dlg"},
  };
  // With the lookup of every listed id below, equal counts mean that the library has exactly these
  // 17 dialogs. A new dialog fails here until it gets a row.
  EXPECT_EQ(Library().dialogs.size(), std::size(cases));
  for (const Case& c : cases) {
    // The reference points into the library's own table; an id that is not there throws and fails
    // the test.
    const DialogResource& dialog = Library().dialogs.at(c.id);
    EXPECT_EQ(dialog.caption, c.caption) << c.id;
    EXPECT_EQ(dialog.fontFace, c.font) << c.id;
    EXPECT_EQ(dialog.fontPoints, 8) << c.id;
  }
}

TEST(Catalogue, BitmapsAndIconsHaveTheirSizes) {
  struct Case {
    UINT id;
    int width, height;
  };
  // Many of these are strips of 16-pixel cells, so the width fixes the number of images: 144 is 9
  // cells and 272 is 17. Bitmaps 128, 164 and 165 share one size because the same toolbar uses all
  // three.
  const Case cases[] = {{128, 336, 16}, {164, 336, 16},  {165, 336, 16}, {144, 64, 16}, {155, 48, 16},
                        {167, 96, 16},  {170, 48, 16},   {172, 48, 16},  {178, 64, 64}, {181, 16, 16},
                        {182, 16, 16},  {183, 16, 16},   {184, 144, 16}, {192, 16, 16}, {197, 16, 16},
                        {201, 272, 16}, {205, 100, 100}, {207, 16, 16},  {210, 16, 16}, {211, 466, 293},
                        {138, 48, 21},  {143, 95, 19}};
  for (const Case& c : cases) {
    QImage image = gui::LoadBitmap(GetGuiResourceLibInstance(), c.id).toImage();
    EXPECT_EQ(image.size(), QSize(c.width, c.height)) << "bitmap " << c.id;
  }
  for (UINT id : {128u, 144u}) {
    // The image file is read directly here, because a picture that went through a pixmap, as in
    // the loop above, need not keep its palette.
    QImage paletted(QString::fromStdString(Library().bitmaps.at(id)));
    EXPECT_EQ(paletted.format(), QImage::Format_Indexed8) << id;
    // An indexed image may have up to 256 colours, so the format alone does not prove the limit of
    // 16.
    EXPECT_LE(paletted.colorCount(), 16) << "16 colours: " << id;
  }
  EXPECT_EQ(gui::LoadBitmap(GetGuiResourceLibInstance(), 155).toImage().pixelColor(0, 0), QColor(Qt::magenta))
      << "the check boxes lie on the transparent colour";
  for (UINT id : {128u, 129u}) {
    // The list comparison also fixes the order of the sizes and fails on an additional one. These
    // two icons come in four sizes, the group below in two.
    EXPECT_EQ(gui::LoadIcon(id).availableSizes(), QList<QSize>({{16, 16}, {24, 24}, {32, 32}, {48, 48}}))
        << id;
  }
  for (UINT id : {186u, 187u, 188u, 190u, 191u, 203u})
    EXPECT_EQ(gui::LoadIcon(id).availableSizes(), QList<QSize>({{16, 16}, {32, 32}})) << id;
}

}  // namespace
