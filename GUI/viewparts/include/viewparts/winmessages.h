#pragma once

#include "Nucleus/winmessages.h"
#include "platform/winmsg.h"
#include "stackcanvas/editormessages.h"  // WM_EDITOR_ENTITY_SELECTED to WM_EDITOR_COMMAND

/// Numbers of the window messages between the GUI's windows, plug-ins and workers, besides the
/// kernel's (Nucleus/winmessages.h). A message that carries a record is sent, and the record is the
/// sender's; a text a worker hands to a window is a heap buffer in lParam, freed by the receiver.

constexpr UINT WM_LIST_GET_ITEM_DATA = 3003;  ///< a cell-editing list asks its parent for a cell
constexpr UINT WM_LIST_ITEM_CLICK = 3005;     ///< a cell-editing list or check header reports a click
constexpr UINT WM_MO_LIST_NOTIFY = 3024;      ///< message overview or sequence diagram to the two-pane window
constexpr UINT WM_MT_TREE_LIST_NOTIFY = 3025;  ///< from the message tree's tree-list
constexpr UINT WM_MT_VIEW_NOTIFY = 3026;       ///< message tree or colour-theme dialog to the overview
constexpr UINT WM_TWO_VIEW_INITIAL_UPDATE_NOTIFY = 3027;  ///< decoder-view frame to its two-pane windows
constexpr UINT WM_MT_COLUMN_SWAP = 3028;            ///< tree-list header drag: two shown column positions
constexpr UINT WM_TREE_ITEM_NOTIFY = 5524;          ///< plain tree-list: an item changed
constexpr UINT WM_TREE_COMBO_END = 5525;            ///< plain tree-list: in-place combo ended
constexpr UINT WM_TREE_EDIT_END = 5526;             ///< plain tree-list: in-place edit ended
constexpr UINT WM_CLOSE_SESSION_FRAME = 6024;       ///< to a session frame: 1 refused, 0 closed
constexpr UINT WM_UPDATE_EXISTING_PROTOCOL = 6026;  ///< from the message tree
constexpr UINT WM_TAB_VIEW_SHOW = 6028;             ///< a plug-in tab was shown or hidden
constexpr UINT WM_FIND_IN_VIEW = 6029;              ///< session view to the decoder view: find
constexpr UINT WM_SESSION_APPS_RUN = 6032;          ///< the run-applications dialog: applications ran
constexpr UINT WM_SELECT_TAB_WINDOW = 6035;         ///< select the tab of a window
constexpr UINT WM_RESELECT_MDI_TAB = 6036;          ///< to the main frame: select its current tab again
constexpr UINT WM_SHOW_CALL = 6037;                 ///< show one call
constexpr UINT WM_SEQ_DIAGRAM_COMMAND = 7009;       ///< sequence diagram to its parent: a menu command
constexpr UINT WM_OUTPUT_CLEAR = 7101;              ///< the IDE's build to its output window: clear
constexpr UINT WM_QUERY_CLOSE_TAB = 8033;           ///< to a tab's frame: 0 may close, else refused
constexpr UINT WM_CLOSE_TAB = 8034;                 ///< to a tab's frame after it was removed: close
constexpr UINT WM_OUTPUT_APPEND_TEXT = 8124;        ///< the IDE's build to its output window: lParam a text
constexpr UINT WM_URL_LINK_CLICKED = 11033;         ///< link button clicked
constexpr UINT WM_REFRESH_STK_EDITOR = 21034;       ///< stack dialogs to the stack editor
