/*
 * Exposes parsing, linking, fixing and freeing of a tree as plain functions that turn syntax
 * errors and lack of memory into log lines and return values. The calls depend on order:
 * QorParseFile or QorParseText gives a tree the caller owns, QorLink marks it linked, QorFix
 * refuses it until then, and QorFreeTree deletes it. QorParseFile reads the whole file into memory
 * and hands it to QorParseText, so files and texts share the same syntax error handling.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "lexer.h"
#include "link.h"
#include "log.h"
#include "parser.h"
#include "qorparse/qorparse.h"

namespace {

// Reads a regular file of at most QOR_MAX_SOURCE_BYTES; false after logging why not.
bool ReadSource(const char* path, std::string* text) {
  struct stat st {};
  if (::stat(path, &st) != 0) {
    qorparse::LogError(path, 0, std::string("cannot open the file: ") + std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    qorparse::LogError(path, 0, "cannot open the file: not a regular file");
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > QOR_MAX_SOURCE_BYTES) {
    qorparse::LogError(path, 0, "the file is larger than " + std::to_string(QOR_MAX_SOURCE_BYTES) + " bytes");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    qorparse::LogError(path, 0, "cannot open the file");
    return false;
  }
  text->resize(static_cast<size_t>(st.st_size));
  in.read(text->data(), static_cast<std::streamsize>(text->size()));
  // The buffer was sized from stat, so if the file has shrunk since, gcount trims the unread tail.
  // Such a short read sets eofbit and failbit but not badbit, so it passes the test below.
  text->resize(static_cast<size_t>(in.gcount()));
  if (in.bad()) {
    qorparse::LogError(path, 0, "cannot read the file");
    return false;
  }
  return true;
}

}  // namespace

_SQorTree* QorParseText(const char* fileName, std::string_view text) {
  std::string name = fileName ? fileName : "";
  try {
    if (text.size() > QOR_MAX_SOURCE_BYTES) {
      qorparse::LogError(name, 0,
                         "the source is larger than " + std::to_string(QOR_MAX_SOURCE_BYTES) + " bytes");
      return nullptr;
    }
    // release() hands the tree to the caller, who gives it back through QorFreeTree.
    return qorparse::ParseSource(name, text).release();
  } catch (const qorparse::SyntaxError& e) {
    qorparse::LogError(name, e.line, e.message);
  } catch (const std::bad_alloc&) {
    qorparse::LogError(name, 0, "out of memory");
  }
  return nullptr;
}

extern "C" {

void QorSetLogFunc(QorLogFunc log) { qorparse::SetLog(log); }

_SQorTree* QorParseFile(const char* path, int /*flag*/) {
  if (!path) return nullptr;
  std::string text;
  try {
    if (!ReadSource(path, &text)) return nullptr;
  } catch (const std::bad_alloc&) {
    qorparse::LogError(path, 0, "out of memory");
    return nullptr;
  }
  return QorParseText(path, text);
}

void QorLink(_SQorTree* tree) {
  if (!tree) return;
  try {
    qorparse::LinkTree(*tree);
  } catch (const std::bad_alloc&) {
    // Marked as linked with an error counted, the half-linked tree makes QorFix return 1 instead
    // of -1 for a tree that was not linked.
    tree->linked = true;
    ++tree->linkErrors;
    qorparse::LogError(tree->sections.empty() ? std::string() : tree->sections.front().file, 0,
                       "out of memory");
  }
}

// Returns -1 for a null or unlinked tree, 1 for errors or lack of memory, and 0 when FixTree
// reports nothing and QorCheckTree finds the tree sound.
int QorFix(_SQorTree* tree, int /*a*/, int /*b*/) {
  if (!tree) return -1;
  const std::string file = tree->sections.empty() ? std::string() : tree->sections.front().file;
  try {
    if (!tree->linked) {
      qorparse::LogError(file, 0, "the tree was not linked");
      return -1;
    }
    if (tree->linkErrors) return 1;
    if (qorparse::FixTree(*tree)) return 1;
    std::vector<std::string> problems;
    if (!QorCheckTree(*tree, &problems)) {
      for (const auto& p : problems) qorparse::LogError(file, 0, "internal error: " + p);
      return 1;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    qorparse::LogError(file, 0, "out of memory");
    return 1;
  }
}

void QorFreeTree(_SQorTree* tree) { delete tree; }

}  // extern "C"
