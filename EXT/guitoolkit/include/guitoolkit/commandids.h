#pragma once

#include "guitoolkit/wintypes.h"

/// Standard command ids of the framework.
constexpr UINT ID_FILE_NEW = 57600, ID_FILE_OPEN = 57601, ID_FILE_CLOSE = 57602, ID_FILE_SAVE = 57603,
               ID_FILE_SAVE_AS = 57604, ID_FILE_MRU_FILE1 = 57616, ID_FILE_MRU_LAST = 57631,
               ID_WINDOW_ARRANGE = 57649, ID_WINDOW_CASCADE = 57650, ID_WINDOW_TILE_HORZ = 57651,
               ID_APP_ABOUT = 57664, ID_APP_EXIT = 57665, ID_VIEW_TOOLBAR = 59392, ID_VIEW_STATUS_BAR = 59393;
/// The idle text of the status bar.
constexpr UINT AFX_IDS_IDLEMESSAGE = 57345;
