// bin/Forgebench: the notation IDE.
#include <QApplication>

#include "app/forgebenchapp.h"
#include "dissector/xml.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  // The XML library stays started for the whole run.
  static CXercesCtrler xml;
  CForgebenchApp app;
  return app.Run();
}
