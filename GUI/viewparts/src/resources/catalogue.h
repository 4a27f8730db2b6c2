#pragma once

#include "guitoolkit/resources.h"

/// The resources of the library, table by table.
namespace viewparts {

/// Every resource of the library, made on first use.
const ResourceModule& Catalogue();

std::map<UINT, MenuResource> Menus();
std::map<UINT, ToolbarResource> Toolbars();
std::map<UINT, AcceleratorTable> Accelerators();
std::map<UINT, std::string> Strings();
std::map<UINT, DialogResource> Dialogs();
std::map<UINT, std::string> Bitmaps();
std::map<UINT, std::vector<std::string>> Icons();

}  // namespace viewparts
