#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "testing/environment.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// The offscreen platform says, for every window, what it cannot do, and a test run as root has no
// runtime folder; nothing else is dropped.
void QuietMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support")) ||
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
    return;
  if (previousHandler)
    previousHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

// GUI tests run in one offscreen QApplication with pinned fonts, time zone and locale, and with
// settings in a folder of their own, whatever the machine has.
int main(int argc, char** argv) {
  testing_support::PinTimeZoneAndLocale();
  setenv("QT_QPA_PLATFORM", TALVEX_GUI_PLATFORM, 0);
  setenv("FONTCONFIG_FILE", TALVEX_GUI_FONTS_CONF, 0);
  ::testing::InitGoogleTest(&argc, argv);

  previousHandler = qInstallMessageHandler(QuietMessages);
  QApplication app(argc, argv);
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  QTemporaryDir settings;
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

  int result = RUN_ALL_TESTS();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}
