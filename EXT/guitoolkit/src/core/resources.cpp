/*
 * Registers resource modules under handles and fixes the order in which they are searched: the
 * current module first, then the chain in the order it was built. The registry stores pointers to
 * the modules, so a module has to outlive its registration.
 */
#include "guitoolkit/resources.h"

#include <algorithm>

ResourceRegistry& ResourceRegistry::instance() {
  static ResourceRegistry registry;
  return registry;
}

HINSTANCE ResourceRegistry::AddModule(const ResourceModule& module) {
  // The handle is a running number cast to a pointer type; it is a key into m_modules and not an
  // address to follow.
  auto handle = reinterpret_cast<HINSTANCE>(++m_lastHandle);
  m_modules.emplace(handle, &module);
  return handle;
}

void ResourceRegistry::RemoveModule(HINSTANCE module) {
  m_modules.erase(module);
  RemoveFromChain(module);
  if (m_current == module) m_current = nullptr;
}

void ResourceRegistry::AddToChain(HINSTANCE module) {
  if (m_modules.count(module) && std::find(m_chain.begin(), m_chain.end(), module) == m_chain.end())
    m_chain.push_back(module);
}

void ResourceRegistry::RemoveFromChain(HINSTANCE module) { std::erase(m_chain, module); }

void ResourceRegistry::SetCurrent(HINSTANCE module) {
  // An unregistered handle clears the current module rather than leaving the previous one in
  // place.
  m_current = m_modules.count(module) ? module : nullptr;
}

const ResourceModule* ResourceRegistry::Module(HINSTANCE module) const {
  auto it = m_modules.find(module);
  return it == m_modules.end() ? nullptr : it->second;
}

std::vector<HINSTANCE> ResourceRegistry::SearchOrder() const {
  std::vector<HINSTANCE> order;
  if (m_current) order.push_back(m_current);
  for (HINSTANCE module : m_chain)
    if (module != m_current) order.push_back(module);
  return order;
}

std::string ResourceRegistry::LoadString(UINT id) const {
  auto found = FindString(id);
  return found ? *found.resource : std::string();
}

// Cuts at the first newline: "Open a file\nOpen" gives "Open a file" and "Open". Without a newline
// the second part is empty, and further newlines stay in the second part.
CommandPrompt SplitCommandString(const std::string& text) {
  auto newline = text.find('\n');
  if (newline == std::string::npos) return {text, {}};
  return {text.substr(0, newline), text.substr(newline + 1)};
}
