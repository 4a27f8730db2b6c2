#pragma once

#include <QString>
#include <filesystem>

class QWidget;

namespace testing_support {

/// Where screenshots go: build/<preset>/gui-shots/ (TALVEX_GUI_SHOTS overrides it).
std::filesystem::path ShotsDir();

/// Saves widget as it looks now (QWidget::grab) to <ShotsDir>/<name>.png, with "@<n>x" before the
/// extension when the screen scales by n; the file's path, empty when it could not be written.
std::filesystem::path SaveShot(QWidget* widget, const QString& name);

}  // namespace testing_support
