#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// How gtest prints Qt strings in its messages.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& lines, std::ostream* out) {
  *out << "{";
  for (qsizetype i = 0; i < lines.size(); ++i)
    *out << (i ? ",\n  \"" : "\n  \"") << lines[i].toStdString() << '"';
  *out << "\n}";
}
