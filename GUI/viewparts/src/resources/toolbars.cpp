/*
 * Holds the toolbars and the keyboard shortcuts, both keyed by resource id. They name the same
 * command ids as the menus, so a button, a key and a menu item can lead to one handler.
 */
#include "resources/catalogue.h"
#include "viewparts/resource_ids.h"

namespace viewparts {

std::map<UINT, ToolbarResource> Toolbars() {
  // Buttons stand in the order of the list. ID_SEPARATOR takes a place in it without being a
  // command, so the 24 entries of the first toolbar make 21 buttons.
  return {
      {IDR_MAINFRAME,
       {16, 16, {ID_FILE_NEW,      ID_FILE_OPEN,           ID_FILE_SAVE,         ID_SEPARATOR,
                 ID_START_CAPTURE, ID_REPLAY_SESSION,      ID_PAUSE_APPS,        ID_STOP_CAPTURE,
                 ID_SEPARATOR,     ID_DECODER_VIEW_FILTER, ID_SHOW_PROTOCOL_STK, ID_UNFREEZE_VIEW,
                 ID_FREEZE_VIEW,   ID_SEPARATOR,           ID_RUN_APPLICATION,   ID_FIRST_PACKET,
                 ID_PREV_PACKET,   ID_NEXT_PACKET,         ID_LAST_PACKET,       ID_ZOOM_OUT,
                 ID_ZOOM_IN,       ID_ZOOM_RECOVER,        ID_FIND_STRING,       ID_APP_ABOUT}}},
      {IDR_PROTOCOL_TOOLS, {16, 16, {32771, ID_DECODER_VIEW_FILTER, ID_MT_COLUMNS, 32774}}},
  };
}

std::map<UINT, AcceleratorTable> Accelerators() {
  // Several keys may start one command, as Ctrl+C and Ctrl+Ins both do for ID_EDIT_COPY, but a key
  // should appear only once in the table.
  return {{IDR_MAINFRAME,
           {{"Ctrl+C", ID_EDIT_COPY},
            {"Ctrl+Ins", ID_EDIT_COPY},
            {"Shift+Del", ID_EDIT_CUT},
            {"Ctrl+X", ID_EDIT_CUT},
            {"Ctrl+V", ID_EDIT_PASTE},
            {"Shift+Ins", ID_EDIT_PASTE},
            {"Alt+Backspace", ID_EDIT_UNDO},
            {"Ctrl+Z", ID_EDIT_UNDO},
            {"Ctrl+N", ID_FILE_NEW},
            {"Ctrl+O", ID_FILE_OPEN},
            {"Ctrl+P", ID_FILE_PRINT},
            {"Ctrl+S", ID_FILE_SAVE},
            {"Ctrl+F", ID_FIND_STRING},
            {"F6", ID_NEXT_PANE},
            {"Shift+F6", ID_PREV_PANE},
            {"F3", ID_FIND_NEXT_STRING},
            {"F4", ID_FIND_PREV_STRING},
            {"Ctrl+A", ID_SELECT_ALL_FRAMES},
            {"Ctrl+G", ID_GOTO_PACKET}}}};
}

}  // namespace viewparts
