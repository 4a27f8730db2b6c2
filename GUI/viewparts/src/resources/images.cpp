/*
 * Maps bitmap and icon ids to the paths of PNG images; it loads none of them.
 */
#include <string>

#include "resources/catalogue.h"
#include "viewparts/resource_ids.h"

namespace viewparts {

namespace {

// Where the painted images sit in the library's Qt resources.
std::string BitmapPath(UINT id) { return ":/viewparts/bitmaps/" + std::to_string(id) + ".png"; }
// Icon 128 at size 16 becomes "128-16.png", so each size has its own file.
std::string IconPath(UINT id, int size) {
  return ":/viewparts/icons/" + std::to_string(id) + "-" + std::to_string(size) + ".png";
}

}  // namespace

std::map<UINT, std::string> Bitmaps() {
  std::map<UINT, std::string> bitmaps;
  for (UINT id : {128u, 138u, 143u, 144u, 155u, 164u, 165u, 167u, 170u, 172u, 178u, 181u, 182u, 183u,
                  184u, 192u, 193u, 194u, 195u, 196u, 197u, 201u, 205u, 207u, 208u, 209u, 210u, 211u})
    bitmaps[id] = BitmapPath(id);
  return bitmaps;
}

std::map<UINT, std::vector<std::string>> Icons() {
  std::map<UINT, std::vector<std::string>> icons;
  // These two icons come in four sizes and the ones below in two. Id 128 is also a bitmap, which
  // does not clash because the maps and folders are separate.
  for (UINT id : {128u, 129u})
    icons[id] = {IconPath(id, 16), IconPath(id, 24), IconPath(id, 32), IconPath(id, 48)};
  for (UINT id : {186u, 187u, 188u, 190u, 191u, 203u}) icons[id] = {IconPath(id, 16), IconPath(id, 32)};
  return icons;
}

}  // namespace viewparts
