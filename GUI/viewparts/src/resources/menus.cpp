/*
 * Builds the menu bars and context menus as trees of items, keyed by resource id. Menus() puts
 * each one together from commands, popups and separators, and the parts that several menus share
 * come from helpers that make a new copy at each call. The key named after a tab is just part of
 * the item's text here; Accelerators() has its own table of keys, so a change of a shortcut may
 * have to be made in both places.
 */
#include "resources/catalogue.h"
#include "viewparts/resource_ids.h"

namespace viewparts {

namespace {

// The part of the File menu from "Recent File" to Exit, the same in every menu that has it.
std::vector<MenuItem> RecentFilesAndExit() {
  // The list begins with a separator, so callers put their own items straight before it. With New
  // and Open in front, the File menu reads New, Open, separator, Recent File, separator, Exit.
  return {MenuSeparator(), Grayed(MenuCommand(ID_FILE_MRU_FILE1, "Recent File")), MenuSeparator(),
          MenuCommand(ID_APP_EXIT, "E&xit")};
}

// The first list is taken by value, so it can grow and be returned without touching the caller's.
// Two File commands joined with the four items above give six, in that order.
std::vector<MenuItem> Join(std::vector<MenuItem> first, const std::vector<MenuItem>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The ampersand marks the letter that picks the item from the keyboard, V for "&View", so letters
// should differ within one popup.
MenuItem ViewPopup() {
  return MenuPopup(
      "&View", {MenuCommand(ID_VIEW_TOOLBAR, "&Toolbar"), MenuCommand(ID_VIEW_STATUS_BAR, "&Status Bar")});
}

// Used by the IDR_SESSION and IDR_GENERIC_MDI menus; the IDR_MAINFRAME menu has no window
// commands.
MenuItem WindowPopup() {
  return MenuPopup("&Window",
                   {MenuCommand(ID_WINDOW_CASCADE, "&Cascade"), MenuCommand(ID_WINDOW_TILE_HORZ, "&Tile"),
                    MenuCommand(ID_WINDOW_ARRANGE, "&Arrange Icons")});
}

// Shared by IDR_MO_CONTEXT and IDR_MO_CALL_CONTEXT, so an item added here appears in both.
std::vector<MenuItem> MessageOverviewItems() {
  // The two save popups repeat their captions, so only the ids tell the commands apart: saving as
  // PCAP is 32795 for the selected frames and 32914 for all of them.
  return {MenuCommand(ID_DECODER_VIEW_FILTER, "Decoder View Filter Config..."),
          MenuCommand(32879, "Config Message Overview Columns"),
          MenuCommand(ID_MO_COLOR_THEMES, "Config Message Overview Color Themes"),
          MenuPopup("Save the Selected Frames to", {MenuCommand(32795, "Save as PCAP File..."),
                                                    MenuCommand(32913, "Save Text as CSV File...")}),
          MenuPopup("Save All Frames to", {MenuCommand(32914, "Save as PCAP File..."),
                                           MenuCommand(32916, "Save Text as CSV File...")}),
          MenuCommand(32814, "Close the Sub Decoder View"),
          MenuCommand(32815, "Synchronize the Selected Frame With the Main Decoder View"),
          MenuCommand(32824, "Unhight the Selected Type of Message"),
          MenuCommand(ID_REPLACE_PROTOCOL_STK, "Replace Protocol Stack"),
          MenuCommand(ID_FIND_STRING, "Find String\tCtrl+F"),
          MenuCommand(32895, "Adjust Message Overview Column Width\tF7")};
}

}  // namespace

std::map<UINT, MenuResource> Menus() {
  std::map<UINT, MenuResource> menus;
  // The entries of a menu bar are popups, listed from left to right.
  menus[IDR_MAINFRAME] = {
      MenuPopup("&File", Join({MenuCommand(ID_FILE_NEW, "&New Session\tCtrl+N"),
                               MenuCommand(ID_FILE_OPEN, "&Open Session...\tCtrl+O")},
                              RecentFilesAndExit())),
      ViewPopup(),
      MenuPopup("&Help", {MenuCommand(ID_APP_ABOUT, "&About GUI_ZalMain...")}),
  };
  // Compared with IDR_MAINFRAME, this bar adds closing and saving to the File popup and has the
  // Edit, Go, Session, Tools and Window popups as well. Its File popup is written out again, so a
  // change to New or Open has to be made in each bar.
  menus[IDR_SESSION] = {
      MenuPopup("&File", Join({MenuCommand(ID_FILE_NEW, "&New Session\tCtrl+N"),
                               MenuCommand(ID_FILE_OPEN, "&Open Session...\tCtrl+O"),
                               MenuCommand(ID_FILE_CLOSE, "&Close Session"),
                               MenuCommand(ID_FILE_SAVE, "&Save\tCtrl+S")},
                              RecentFilesAndExit())),
      MenuPopup("&Edit", {MenuCommand(ID_FIND_STRING, "&Find String\tCtrl+F"),
                          MenuCommand(ID_FIND_NEXT_STRING, "Find &Next String\tF3"),
                          MenuCommand(ID_FIND_PREV_STRING, "Find &Previous String\tF4"),
                          MenuCommand(ID_SELECT_ALL_FRAMES, "&Select All Frames\tCtrl+A")}),
      MenuPopup(
          "Go",
          {MenuCommand(ID_GOTO_PACKET, "&Go To Packet...\tCtrl+G"),
           MenuCommand(ID_FIRST_PACKET, "&First Packet"), MenuCommand(ID_LAST_PACKET, "&Last Packet"),
           MenuCommand(ID_PREV_PACKET, "&Previous Packet"), MenuCommand(ID_NEXT_PACKET, "&Next Packet")}),
      MenuPopup("&Session", {MenuCommand(ID_REPLAY_SESSION, "Replay The Session"),
                             MenuCommand(ID_START_CAPTURE, "Start Capture Data"),
                             MenuCommand(ID_PAUSE_APPS, "Pause The Processing Of Application"),
                             MenuCommand(ID_STOP_CAPTURE, "Stop Capture Data")}),
      MenuPopup("&Tools", {MenuCommand(ID_DECODER_VIEW_FILTER, "Decoder View Filter Config..."),
                           MenuCommand(ID_MO_COLOR_THEMES, "Config Message Overview Color Themes"),
                           MenuCommand(ID_REPLACE_PROTOCOL_STK, "Replace Protocol Stack"),
                           MenuCommand(ID_UNFREEZE_VIEW, "Unfreeze The Decoder View"),
                           MenuCommand(ID_FREEZE_VIEW, "Freeze The Decoder View"),
                           MenuCommand(ID_MO_COLUMNS, "Config Message Overview Columns"),
                           MenuCommand(ID_MT_COLUMNS, "Config Message Tree View Columns")}),
      ViewPopup(),
      WindowPopup(),
      MenuPopup("&Help", {MenuCommand(ID_APP_ABOUT, "&About Talvex")}),
  };
  // This bar has printing and Save As, but no Go, Session or Tools popup. The same id can carry
  // another caption here: ID_FILE_NEW reads "New" and not "New Session".
  menus[IDR_GENERIC_MDI] = {
      MenuPopup("&File",
                Join({MenuCommand(ID_FILE_NEW, "&New\tCtrl+N"), MenuCommand(ID_FILE_OPEN, "&Open...\tCtrl+O"),
                      MenuCommand(ID_FILE_CLOSE, "&Close"), MenuCommand(ID_FILE_SAVE, "&Save\tCtrl+S"),
                      MenuCommand(ID_FILE_SAVE_AS, "Save &As..."), MenuSeparator(),
                      MenuCommand(ID_FILE_PRINT, "&Print...\tCtrl+P"),
                      MenuCommand(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
                      MenuCommand(ID_FILE_PRINT_SETUP, "P&rint Setup...")},
                     RecentFilesAndExit())),
      MenuPopup("&Edit", {MenuCommand(ID_FIND_STRING, "&Find String\tCtrl+F"),
                          MenuCommand(ID_FIND_NEXT_STRING, "Find &Next String\tF3"),
                          MenuCommand(ID_FIND_PREV_STRING, "Find &Previous String\tF4"),
                          MenuCommand(ID_GOTO, "&Go To...\tCtrl+G"),
                          MenuCommand(ID_DECODER_VIEW_FILTER, "Decoder View Filte&r\tCtrl+R")}),
      ViewPopup(),
      WindowPopup(),
      MenuPopup("&Help", {MenuCommand(ID_APP_ABOUT, "&About GUI_ZalMain...")}),
  };
  // From here on each menu is a context menu and holds a single top popup, whose children are the
  // items to show. That is the usual Windows form, where a bar cannot be tracked as a context menu
  // but its first popup can, so new items belong inside the popup and not beside it.
  menus[IDR_MT_CONTEXT] = {MenuPopup(
      "M",
      {MenuCommand(32892, "Prepare A New Filter For Field\tF6"),
       // Filled with the session's filters when the menu opens.
       MenuPopup("Apply As Condition In  Existing Filters ", {}),
       MenuCommand(32771, "Add Field To Message Overview\tF5"),
       MenuCommand(32880, "Config Message Tree View Columns"),
       MenuCommand(32774, "Copy the Selected Sub-Item Text"),
       MenuCommand(32818,
                   "Highlight the Messages With the Selected Protocol or Field Value in Message Overview"),
       MenuCommand(ID_SHOW_PROTOCOL_STK, "Show Protocol Stack"),
       MenuCommand(32897, "Adjust Message Tree View Column Width\tF8")})};
  // The ids run from 32776 to 32781 in the order of the items, so another view needs an id outside
  // that range.
  menus[IDR_DUMP_CONTEXT] = {
      MenuPopup("", {MenuCommand(32776, "Show Hex View"), MenuCommand(32777, "Show Bin View"),
                     MenuCommand(32778, "Show ASCII View"), MenuCommand(32779, "Show Oct View"),
                     MenuCommand(32780, "Show Dec View"), MenuCommand(32781, "Show Addr View")})};
  menus[IDR_MO_CONTEXT] = {MenuPopup("", MessageOverviewItems())};
  // The extra command goes after the shared ones, which therefore keep the same positions as in
  // IDR_MO_CONTEXT.
  menus[IDR_MO_CALL_CONTEXT] = {MenuPopup(
      "", Join(MessageOverviewItems(), {MenuCommand(32910, "Switch to Call Sequence Diagram View")}))};
  // "Property" stands in three menus with three ids: 32810 here for a box, 32812 in
  // IDR_PROTOCOL_LINK and 32836 in IDR_STK_EDITOR. They must stay distinct for a handler to know
  // what was clicked.
  menus[IDR_PROTOCOL_BOX] = {MenuPopup(
      "", {MenuCommand(32807, "Add Protocol On Top of It"), MenuCommand(32808, "Replace With New Protocol"),
           MenuCommand(32809, "Delete the Protocol"), MenuCommand(32810, "Property")})};
  menus[IDR_PROTOCOL_LINK] = {MenuPopup("", {MenuCommand(32812, "Property")})};
  // The first item is checked from the start, which is right only as long as the editor starts in
  // that mode too.
  menus[IDR_STK_EDITOR] = {MenuPopup(
      "", {Checked(MenuCommand(32834, "Draw fitting-well with the window")), MenuCommand(ID_EDIT_CUT, "Cut"),
           MenuCommand(32831, "Copy"), MenuCommand(32832, "Paste"), MenuCommand(32836, "Property")})};
  menus[IDR_FILTER_APPLY] = {MenuPopup(
      "", {MenuCommand(32846, "In Split Decoder View"), MenuCommand(32848, "In New Decoder View")})};
  menus[IDR_CALL_TABLE] = {MenuPopup("", {MenuCommand(32882, "Display Call Sequence Diagram")})};
  // Id 32879 is also used in MessageOverviewItems() under another caption, so a handler cannot
  // tell the two items apart by id alone.
  menus[IDR_SEQ_DIAGRAM] = {MenuPopup(
      "", {MenuCommand(32886, "Only Display Simple Message Information"),
           MenuCommand(32879, "Config Message Display"), MenuCommand(32900, "Switch to Decoder View")})};
  menus[IDR_KPI_SCHEME] = {
      MenuPopup("", {MenuCommand(32903, "Preview Below"), MenuCommand(32904, "New View")})};
  menus[IDR_KPI_GRAPH] = {MenuPopup("", {MenuCommand(32908, "Drill Down")})};
  return menus;
}

}  // namespace viewparts
