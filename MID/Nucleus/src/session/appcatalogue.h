#pragma once

#include <list>
#include <memory>
#include <string>

struct _SSessionApp;

/// Reads the application catalogue file at path into apps (emptied first): one application per
/// "app_def" child of the root element, in document order, with an instance for every child of it
/// whose name contains "instance". 0; -1, leaving apps empty, when the file is missing, not
/// well-formed or has no root element. External DTDs and entities are never read. Needs a
/// running CXercesCtrler.
int ReadAppCatalogue(const std::string& path, std::list<std::unique_ptr<_SSessionApp>>& apps);
