/*
 * Maps each dialog id to its caption, font name and font size; the controls are not described
 * here.
 */
#include "resources/catalogue.h"
#include "viewparts/resource_ids.h"

namespace viewparts {

std::map<UINT, DialogResource> Dialogs() {
  // Shorthand for the entries in MS Shell Dlg at size 8; the two written out use MS Sans Serif.
  auto shell = [](const char* caption) { return DialogResource{caption, "MS Shell Dlg", 8}; };
  // The map holds one entry for each id, so a second entry with the same id would be dropped
  // without any error.
  return {
      {IDD_ABOUTBOX, {"About Talvex", "MS Sans Serif", 8}},
      {IDD_UNUSED_101, {"", "MS Sans Serif", 8}},
      {IDD_MSG_FILTER, shell("Message Filter Config")},
      {IDD_NEW_SESSION, shell("New Session Dialog")},
      {IDD_OPEN_SESSION, shell("Open Session")},
      {IDD_DISPLAY_FILTER, shell("Decoder View Filter Dialog")},
      {IDD_PROTOCOL_STK_FLOATING, shell("Dialog")},
      {IDD_PROGRESS, shell("Progress Dialog")},
      {IDD_MO_COLOR_THEME, shell("Message Overview Color Theme Config")},
      {IDD_PROTO_MNG_CFG, shell("Protocol Stack Config Dialog")},
      {IDD_REPLACE_PROTOCOL, shell("Replace Protocol Dialog")},
      {IDD_SELECT_PROTOCOL_STK, shell("Select Protocol Stack Dialog")},
      {IDD_GOTO_MSG, shell("Go to message")},
      {IDD_MO_COLUMN_CFG, shell("Message Overview Column Config")},
      {IDD_MT_COLUMN_CFG, shell("Message Tree View Column Config")},
      {IDD_RUN_APPLICATION, shell("Run Application")},
      {IDD_KPI_TIME_SEL, shell("KPI Time Selection Dialog")},
  };
}

}  // namespace viewparts
