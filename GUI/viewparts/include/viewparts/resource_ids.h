#pragma once

#include "guitoolkit/commandids.h"
#include "guitoolkit/wintypes.h"

/// Ids of the GUI resource library's resources and of the commands its menus, toolbars and
/// accelerators carry. Menus, toolbars, bitmaps, icons, dialogs and strings each count on their own,
/// so one number may name several kinds of resource.

// Menus.
constexpr UINT IDR_MAINFRAME = 128;        ///< menu, toolbar, accelerators, icon and title of the main frame
constexpr UINT IDR_SESSION = 129;          ///< menu, icon and document string of the session template
constexpr UINT IDR_GENERIC_MDI = 131;      ///< menu of the decoder view's own template
constexpr UINT IDR_MT_CONTEXT = 134;       ///< message-tree context menu
constexpr UINT IDR_DUMP_CONTEXT = 135;     ///< dump context menu
constexpr UINT IDR_MO_CONTEXT = 142;       ///< message-overview context menu
constexpr UINT IDR_MO_CALL_CONTEXT = 201;  ///< message-overview context menu in call mode
constexpr UINT IDR_PROTOCOL_BOX = 151;     ///< protocol box popup of the stack editor
constexpr UINT IDR_PROTOCOL_LINK = 152;    ///< protocol link popup of the stack editor
constexpr UINT IDR_STK_EDITOR = 166;       ///< stack editor popup
constexpr UINT IDR_FILTER_APPLY = 168;     ///< drop-down of the filter dialog's Apply button
constexpr UINT IDR_CALL_TABLE = 175;       ///< call table context menu
constexpr UINT IDR_SEQ_DIAGRAM = 180;      ///< sequence diagram popup
constexpr UINT IDR_KPI_SCHEME = 200;       ///< KPI scheme view menu
constexpr UINT IDR_KPI_GRAPH = 219;        ///< KPI graph popup

// Toolbars (their image strips are the bitmaps of the same ids).
constexpr UINT IDR_PROTOCOL_TOOLS = 144;

// Bitmaps.
constexpr UINT IDB_TOOLBAR = 128, IDB_PROTOCOL_TOOLS = 144, IDB_TOOLBAR_NORMAL = 164, IDB_TOOLBAR_HOT = 165,
               IDB_CHECKBOXES = 155, IDB_SESSION_TABS = 167, IDB_MT_IMAGES = 170, IDB_APP_TREE = 172,
               IDB_NETWORK_ELEMENT = 178, IDB_ZOOM_RECOVER = 181, IDB_ZOOM_IN = 182, IDB_ZOOM_OUT = 183,
               IDB_KPI_TREE = 184, IDB_GRAPH_LAYOUT_FIRST = 192, IDB_GRAPH_LAYOUT_LAST = 197,
               IDB_KPI_SCHEME = 201, IDB_START_PAGE = 205, IDB_START_LINK_FIRST = 207,
               IDB_START_LINK_LAST = 210, IDB_SPLASH = 211, IDB_UNUSED_138 = 138, IDB_UNUSED_143 = 143;

// Icons.
constexpr UINT IDI_KPI_FIRST = 186, IDI_UNUSED_187 = 187, IDI_KPI_188 = 188, IDI_KPI_190 = 190,
               IDI_KPI_191 = 191, IDI_KPI_203 = 203;

// Dialog templates.
constexpr UINT IDD_ABOUTBOX = 100, IDD_UNUSED_101 = 101, IDD_MSG_FILTER = 106, IDD_NEW_SESSION = 137,
               IDD_OPEN_SESSION = 139, IDD_DISPLAY_FILTER = 140, IDD_PROTOCOL_STK_FLOATING = 150,
               IDD_PROGRESS = 156, IDD_MO_COLOR_THEME = 157, IDD_PROTO_MNG_CFG = 158,
               IDD_REPLACE_PROTOCOL = 159, IDD_SELECT_PROTOCOL_STK = 160, IDD_GOTO_MSG = 169,
               IDD_MO_COLUMN_CFG = 173, IDD_MT_COLUMN_CFG = 174, IDD_RUN_APPLICATION = 176,
               IDD_KPI_TIME_SEL = 204;

// Strings.
constexpr UINT IDS_APP_TITLE = 57344;  ///< "JEX"

// Standard commands beyond those of the framework (guitoolkit/commandids.h).
constexpr UINT ID_FILE_PRINT_SETUP = 57606, ID_FILE_PRINT = 57607, ID_FILE_PRINT_PREVIEW = 57609,
               ID_EDIT_COPY = 57634, ID_EDIT_CUT = 57635, ID_EDIT_PASTE = 57637, ID_EDIT_UNDO = 57643,
               ID_NEXT_PANE = 57680, ID_PREV_PANE = 57681;

// Commands of the analyser.
constexpr UINT ID_MT_COLUMNS = 32773, ID_PAUSE_APPS = 32783, ID_STOP_CAPTURE = 32787, ID_FREEZE_VIEW = 32789,
               ID_UNFREEZE_VIEW = 32790, ID_START_CAPTURE = 32791, ID_DECODER_VIEW_FILTER = 32793,
               ID_SHOW_PROTOCOL_STK = 32802, ID_MO_COLOR_THEMES = 32821, ID_REPLACE_PROTOCOL_STK = 32826,
               ID_FIND_STRING = 32827, ID_REPLAY_SESSION = 32830, ID_GOTO_FIRST_MSG = 32839,
               ID_PREV_MSG = 32840, ID_NEXT_MSG = 32841, ID_GOTO_LAST_MSG = 32842,
               ID_FIND_NEXT_STRING = 32850, ID_FIND_PREV_STRING = 32851, ID_GOTO = 32852,
               ID_LAST_PACKET = 32859, ID_PREV_PACKET = 32860, ID_NEXT_PACKET = 32861, ID_GOTO_PACKET = 32862,
               ID_FIRST_PACKET = 32863, ID_SELECT_ALL_FRAMES = 32868, ID_MO_COLUMNS = 32877,
               ID_RUN_APPLICATION = 32883, ID_ZOOM_OUT = 32887, ID_ZOOM_IN = 32888, ID_ZOOM_RECOVER = 32889;
