#pragma once

#include "platform/winmsg.h"

/// Notifications of the diagram editor to its interested window (all sent).
constexpr UINT WM_EDITOR_ENTITY_SELECTED = 8025;   ///< lParam: the entity's _SDiagramEntityAttachData
constexpr UINT WM_EDITOR_DBLCLICKED = 8026;        ///< a double click
constexpr UINT WM_EDITOR_HSCROLL = 8027;           ///< lParam: the horizontal scroll position
constexpr UINT WM_EDITOR_ZOOMED = 8029;            ///< wParam 0x8000: zoomed in; lParam: the editor
constexpr UINT WM_EDITOR_KEYDOWN = 8030;           ///< wParam: the virtual key
constexpr UINT WM_EDITOR_GET_DISPLAY_INFO = 8031;  ///< lParam: _SDiagramDisplayInfo of one table row
constexpr UINT WM_EDITOR_COMMAND = 8032;           ///< lParam: a menu command the editor did not handle

constexpr WPARAM kEditorZoomedIn = 0x8000;
