/*
 * Gives names to the numbers that tie menus, toolbars, dialogs, strings, commands and controls to
 * the code that uses them. A number may serve several kinds of resource, since each kind is looked
 * up in its own table, but commands must differ from one another because handlers are bound by
 * number alone.
 */
#pragma once

#include "guitoolkit/commandids.h"
#include "guitoolkit/wintypes.h"
#include "textpad/ccrystaltextview.h"

/// The resource and command ids of Forgebench.

// Templates, menus, toolbars, bitmaps and dialogs.
constexpr UINT IDR_MAINFRAME = 128, IDR_FORGEBENCH_STK = 129, IDR_FORGEBENCH_QOR1 = 130,
               IDR_CONSOLE_MENU = 134;
// Shares 130 with the source template's menu; the two do not clash because menus and toolbars are
// kept in separate maps.
constexpr UINT IDR_STK_TOOLS = 130;  ///< toolbar 130: the stack editor's tools
constexpr UINT IDB_TOOLBAR_HOT = 132, IDB_TOOLBAR_NORMAL = 133;
constexpr UINT IDD_ABOUTBOX = 100, IDD_POST_BUILD_EVENT = 135, IDD_GOTO_LINE = 136, IDD_NEW_STK_QOR1 = 137;
// Equals IDD_ABOUTBOX, but this one is the key of a string and that one of a dialog.
constexpr UINT IDP_OLE_INIT_FAILED = 100;

// Commands.
constexpr UINT ID_FILE_NEW_QOR1 = 32776, ID_FILE_NEW_STK = 32777, ID_FILE_NEW_ASN1 = 32778;
// Some command ids are also keys in the string table, where the command's description is found.
constexpr UINT ID_STK_SELECT = 32771, ID_STK_ADD_PROTOCOL_TOOL = 32772, ID_STK_ADD_LINK_TOOL = 32774,
               ID_STK_TOOL_4 = 32775;
constexpr UINT ID_TOOL_32781 = 32781, ID_TOOL_32782 = 32782, ID_TOOL_32783 = 32783, ID_TOOL_32784 = 32784,
               ID_TOOL_32785 = 32785;
constexpr UINT ID_NAV_FORWARD = 32786, ID_NAV_BACK = 32787, ID_BUILD_COMPILE = 32788,
               ID_GOTO_DEFINITION = 32790, ID_BUILD_OPTION = 32795, ID_POST_BUILD_EVENT = 32804,
               ID_EDIT_GOTO = 32805;
constexpr UINT ID_CONSOLE_CLEAR_ALL = 32799, ID_CONSOLE_COPY_ALL = 32800, ID_CONSOLE_PASTE = 32801;
constexpr UINT ID_WINDOW_NEW = 57648, ID_NEXT_PANE = 57680, ID_PREV_PANE = 57681;
constexpr UINT ID_INDICATOR_37900 = 37900, ID_INDICATOR_37903 = 37903;

// Controls.
constexpr int IDC_OUTPUT_BAR = 2453, IDC_OUTPUT_TAB = 124, IDC_OUTPUT_EDIT = 1;
constexpr int IDC_NEW_LIST = 1005, IDC_GOTO_EDIT = 1003, IDC_GOTO_LABEL = 1004, IDC_POST_BUILD_NEW = 1001,
              IDC_POST_BUILD_LIST = 1002;
