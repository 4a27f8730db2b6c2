/*
 * Appends text lines to a stdio file. A failed write stays on record until the next open, so later
 * writes and the close report it too.
 */
#include "exportkit/csvexporter.h"

CCSVExporter::~CCSVExporter() { CloseCSVFile(); }

int CCSVExporter::InitExportedCSVFileName(std::string path) {
  CloseCSVFile();
  m_failed = false;
  m_file = std::fopen(path.c_str(), "wb");
  return m_file ? 0 : -1;
}

int CCSVExporter::WriteOneFrameText(std::string line) {
  if (!m_file) return -1;
  // An empty line still yields the two bytes CR LF.
  line += "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), m_file) != line.size() || std::ferror(m_file)) m_failed = true;
  return m_failed ? -1 : 0;
}

int CCSVExporter::CloseCSVFile() {
  if (!m_file) return -1;
  const bool flushed = std::fflush(m_file) == 0 && !std::ferror(m_file);
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return flushed && closed && !m_failed ? 0 : -1;
}
