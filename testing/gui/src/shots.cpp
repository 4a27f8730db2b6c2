/*
 * Saves a picture of a widget as a PNG file in the shots folder, which the environment can
 * redirect, and returns its path or an empty one on failure.
 */
#include "testing/gui/shots.h"

#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace testing_support {

std::filesystem::path ShotsDir() {
  const char* dir = std::getenv("TALVEX_GUI_SHOTS");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(TALVEX_GUI_SHOTS);
}

std::filesystem::path SaveShot(QWidget* widget, const QString& name) {
  QPixmap shot = widget->grab();
  QString file;
  // Other characters become "_", so "File/Open" gives "File_Open" and cannot name a subfolder.
  for (QChar c : name) file += c.isLetterOrNumber() || c == '-' || c == '.' ? c : QChar('_');
  if (shot.devicePixelRatio() != 1.0) file += QStringLiteral("@%1x").arg(shot.devicePixelRatio());
  std::error_code error;
  std::filesystem::create_directories(ShotsDir(), error);
  auto path = ShotsDir() / (file + ".png").toStdString();
  return shot.save(QString::fromStdString(path.string()), "PNG") ? path : std::filesystem::path();
}

}  // namespace testing_support
