/*
 * Joins the tables in a function-local static, ready even for static constructors in other files.
 */
#include "resources/catalogue.h"

namespace viewparts {

const ResourceModule& Catalogue() {
  static const ResourceModule module{"viewparts", Menus(),   Toolbars(), Accelerators(),
                                     Strings(),   Dialogs(), Bitmaps(),  Icons()};
  return module;
}

}  // namespace viewparts
