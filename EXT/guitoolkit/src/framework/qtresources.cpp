/*
 * Turns resources found by id in the ResourceRegistry into Qt strings, pixmaps, icons, toolbar
 * images and key sequences. A bitmap, icon, toolbar or accelerator table that is not found gives
 * an empty result, so callers test the value itself.
 */
#include "guitoolkit/qtresources.h"

namespace gui {

namespace {

QPixmap LoadImageFile(const std::string& path) { return QPixmap(QString::fromStdString(path)); }

}  // namespace

QString LoadString(UINT id) { return QString::fromStdString(ResourceRegistry::instance().LoadString(id)); }

QPixmap LoadBitmap(UINT id) {
  auto found = ResourceRegistry::instance().FindBitmap(id);
  return found ? LoadImageFile(*found.resource) : QPixmap();
}

// Looks in the given module alone; an id missing there is not sought elsewhere.
QPixmap LoadBitmap(HINSTANCE module, UINT id) {
  const ResourceModule* resources = ResourceRegistry::instance().Module(module);
  if (!resources) return {};
  auto it = resources->bitmaps.find(id);
  return it == resources->bitmaps.end() ? QPixmap() : LoadImageFile(it->second);
}

QIcon LoadIcon(UINT id) {
  auto found = ResourceRegistry::instance().FindIcon(id);
  QIcon icon;
  // All the files go into one icon, from which Qt picks the best fit for the size being drawn.
  if (found)
    for (const auto& path : *found.resource) icon.addFile(QString::fromStdString(path));
  return icon;
}

// Cuts the strip into one image per button, keyed by command id. Separators take no cell: with
// images 16 wide, the buttons A, separator, B are cut at x = 0 and x = 16. A strip only 24 wide
// yields A alone, since B would need 32.
std::map<UINT, QPixmap> ToolbarImages(UINT toolbarId, UINT bitmapId, HINSTANCE module) {
  if (bitmapId == 0) bitmapId = toolbarId;
  const ToolbarResource* toolbar = nullptr;
  QPixmap strip;
  auto& registry = ResourceRegistry::instance();
  if (module) {
    const ResourceModule* resources = registry.Module(module);
    if (!resources) return {};
    auto it = resources->toolbars.find(toolbarId);
    if (it != resources->toolbars.end()) toolbar = &it->second;
    strip = LoadBitmap(module, bitmapId);
  } else {
    toolbar = registry.FindToolbar(toolbarId).resource;
    strip = LoadBitmap(bitmapId);
  }
  std::map<UINT, QPixmap> images;
  if (!toolbar || strip.isNull() || toolbar->imageWidth <= 0) return images;
  int index = 0;
  for (UINT id : toolbar->buttons) {
    if (id == ID_SEPARATOR) continue;
    int x = index++ * toolbar->imageWidth;
    if (x + toolbar->imageWidth > strip.width()) break;
    images.emplace(id, strip.copy(x, 0, toolbar->imageWidth, std::min(toolbar->imageHeight, strip.height())));
  }
  return images;
}

// A command may have several keys, kept in resource order. PortableText makes key names such as
// "Ctrl+S" read the same in every locale.
std::map<UINT, QList<QKeySequence>> LoadAccelerators(UINT id) {
  std::map<UINT, QList<QKeySequence>> keys;
  auto found = ResourceRegistry::instance().FindAccelerators(id);
  if (!found) return keys;
  for (const auto& accelerator : *found.resource)
    keys[accelerator.command].append(
        QKeySequence(QString::fromStdString(accelerator.keys), QKeySequence::PortableText));
  return keys;
}

}  // namespace gui
