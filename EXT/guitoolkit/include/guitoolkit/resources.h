#pragma once

#include <map>
#include <string>
#include <vector>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

/// Resources as plain tables: a module holds menus, toolbars, accelerator tables, strings, dialog
/// templates, bitmaps and icons by id; images are named by the path of a file in the program's
/// Qt resources (":/..."). No Qt here: the widgets turn these into menus, actions and pixmaps.

/// One item of a menu: a command, a separator or a popup with items of its own.
struct MenuItem {
  enum class Kind { Command, Separator, Popup };
  Kind kind = Kind::Separator;
  UINT id = 0;                  ///< the command (0 for separators and popups)
  std::string text;             ///< verbatim: "&" marks the mnemonic, "\t" starts the shortcut text
  std::vector<MenuItem> items;  ///< a popup's items
  bool grayed = false;
  bool checked = false;
};

/// A menu: the popups of a menu bar, or of a context menu (which shows one of them).
using MenuResource = std::vector<MenuItem>;

inline MenuItem MenuCommand(UINT id, std::string text) {
  return {MenuItem::Kind::Command, id, std::move(text), {}, false, false};
}
inline MenuItem MenuSeparator() { return {}; }
inline MenuItem MenuPopup(std::string text, std::vector<MenuItem> items) {
  return {MenuItem::Kind::Popup, 0, std::move(text), std::move(items), false, false};
}
inline MenuItem Grayed(MenuItem item) {
  item.grayed = true;
  return item;
}
inline MenuItem Checked(MenuItem item) {
  item.checked = true;
  return item;
}

/// A toolbar: its buttons' command ids in order (0 is a separator) and the size of one image; its
/// images are a strip, one image per button (separators have none), in the bitmap of the same id.
struct ToolbarResource {
  int imageWidth = 16;
  int imageHeight = 16;
  std::vector<UINT> buttons;
};
constexpr UINT ID_SEPARATOR = 0;

/// One key of an accelerator table, written as a key sequence in Qt's portable text ("Ctrl+Ins").
struct Accelerator {
  std::string keys;
  UINT command;
};
using AcceleratorTable = std::vector<Accelerator>;

/// What the code takes from a dialog template: its caption and font (the controls are built in code).
struct DialogResource {
  std::string caption;
  std::string fontFace;
  int fontPoints = 8;
};

/// The resources of one module, as the module defines them.
struct ResourceModule {
  std::string name;
  std::map<UINT, MenuResource> menus;
  std::map<UINT, ToolbarResource> toolbars;
  std::map<UINT, AcceleratorTable> accelerators;
  std::map<UINT, std::string> strings;
  std::map<UINT, DialogResource> dialogs;
  std::map<UINT, std::string> bitmaps;             ///< image file of each bitmap
  std::map<UINT, std::vector<std::string>> icons;  ///< image files of each icon, one per size
};

/// Where a lookup found a resource: the module and the resource, both NULL when none has it.
template <class T>
struct FoundResource {
  HINSTANCE module = nullptr;
  const T* resource = nullptr;
  explicit operator bool() const { return resource != nullptr; }
};

/// The process's resource modules. A lookup searches the current module first, then the chain of
/// modules in the order they joined it; a module may be current without being in the chain.
/// Used on the GUI thread only (modules also register while libraries load, before it runs).
class TALVEX_EXPORT ResourceRegistry {
 public:
  static ResourceRegistry& instance();

  /// Registers module, which must outlive its registration, and gives its handle; the module is
  /// neither current nor in the chain yet.
  HINSTANCE AddModule(const ResourceModule& module);
  /// Removes the module from the registry, the chain and current; unknown handles are ignored.
  void RemoveModule(HINSTANCE module);
  /// Puts a registered module at the end of the chain (once).
  void AddToChain(HINSTANCE module);
  void RemoveFromChain(HINSTANCE module);

  /// The current module (NULL until one is set).
  HINSTANCE Current() const { return m_current; }
  /// Makes module current; NULL or an unknown handle leaves no module current.
  void SetCurrent(HINSTANCE module);

  /// The module behind a handle, NULL for an unknown one.
  const ResourceModule* Module(HINSTANCE module) const;

  FoundResource<MenuResource> FindMenu(UINT id) const { return Find(id, &ResourceModule::menus); }
  FoundResource<ToolbarResource> FindToolbar(UINT id) const { return Find(id, &ResourceModule::toolbars); }
  FoundResource<AcceleratorTable> FindAccelerators(UINT id) const {
    return Find(id, &ResourceModule::accelerators);
  }
  FoundResource<std::string> FindString(UINT id) const { return Find(id, &ResourceModule::strings); }
  FoundResource<DialogResource> FindDialog(UINT id) const { return Find(id, &ResourceModule::dialogs); }
  FoundResource<std::string> FindBitmap(UINT id) const { return Find(id, &ResourceModule::bitmaps); }
  FoundResource<std::vector<std::string>> FindIcon(UINT id) const { return Find(id, &ResourceModule::icons); }

  /// The text of string id, empty when no module has it.
  std::string LoadString(UINT id) const;

 private:
  ResourceRegistry() = default;

  template <class T>
  FoundResource<T> Find(UINT id, const std::map<UINT, T> ResourceModule::*table) const {
    for (HINSTANCE module : SearchOrder()) {
      const auto& entries = m_modules.at(module)->*table;
      if (auto it = entries.find(id); it != entries.end()) return {module, &it->second};
    }
    return {};
  }
  std::vector<HINSTANCE> SearchOrder() const;

  std::map<HINSTANCE, const ResourceModule*> m_modules;
  std::vector<HINSTANCE> m_chain;
  HINSTANCE m_current = nullptr;
  uintptr_t m_lastHandle = 0;  // handles are never reused
};

/// Splits a command's string "status\ntooltip" into its status-bar prompt and its tooltip (empty
/// when the string has no "\n").
struct CommandPrompt {
  std::string status;
  std::string tooltip;
};
TALVEX_EXPORT CommandPrompt SplitCommandString(const std::string& text);
