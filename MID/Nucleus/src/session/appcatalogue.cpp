/*
 * Parses an XML catalogue with Xerces and copies what it needs into plain structures.
 * ReadAppCatalogue walks the children of the root, MakeApp turns each app_def into an application,
 * and MakeInstance does the same for the instance elements below it. Text is converted to UTF-8
 * strings on the way, so nothing in the result points into the document, which ends with the
 * parser.
 */
#include "appcatalogue.h"

#include <filesystem>
#include <system_error>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "Nucleus/sessionapp.h"
#include "dissector/xml.h"

using namespace xercesc;

namespace {

std::string Attribute(const DOMElement* element, const char* name) {
  return dissector_xml::ToUtf8(element->getAttribute(dissector_xml::FromUtf8(name).get()));
}

std::string NodeName(const DOMNode* node) { return dissector_xml::ToUtf8(node->getNodeName()); }

std::unique_ptr<_SAppInstance> MakeInstance(const DOMElement* element) {
  auto instance = std::make_unique<_SAppInstance>();
  // Only the exact text "true" enables; an absent attribute reads as empty and gives 0.
  instance->enabled = Attribute(element, "default_enabled") == "true" ? 1 : 0;
  instance->name = Attribute(element, "name");
  instance->description = Attribute(element, "description");
  instance->dependencyApp = Attribute(element, "dependency_app");
  instance->dependencyInstance = Attribute(element, "dependency_instance");
  return instance;
}

std::unique_ptr<_SSessionApp> MakeApp(const DOMElement* element) {
  auto app = std::make_unique<_SSessionApp>();
  app->uniqueAppName = Attribute(element, "unique_app_name");
  app->dataModuleName = Attribute(element, "data_module_name");
  app->guiModuleName = Attribute(element, "gui_module_name");
  app->appType = Attribute(element, "app_type");
  for (const DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() != DOMNode::ELEMENT_NODE) continue;
    // A match anywhere in the name counts, so app_instance and instance_def would both be taken.
    if (NodeName(child).find("instance") == std::string::npos) continue;
    std::unique_ptr<_SAppInstance> instance = MakeInstance(static_cast<const DOMElement*>(child));
    // A later instance of the same name takes the place of an earlier one.
    std::string name = instance->name;
    // The key is a copy made beforehand, so the instance keeps its own name when it is moved in.
    app->instances.insert_or_assign(std::move(name), std::move(instance));
  }
  return app;
}

}  // namespace

int ReadAppCatalogue(const std::string& path, std::list<std::unique_ptr<_SSessionApp>>& apps) {
  apps.clear();
  // The library also leaks its reader when it is handed a folder.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return -1;
  // Filled apart from apps, so that an error halfway leaves the caller an empty list and not part
  // of one.
  std::list<std::unique_ptr<_SSessionApp>> read;
  try {
    // Warnings and errors are ignored; a fatal error throws and fails the read.
    HandlerBase handler;
    // Declared after the handler it is given, so that it is destroyed before it.
    std::unique_ptr<XercesDOMParser> parser =
        dissector_xml::CreateDomParser(XercesDOMParser::Val_Always, true, &handler);
    parser->parse(LocalFileInputSource(dissector_xml::FromUtf8(path.c_str()).get()));
    const DOMDocument* doc = parser->getDocument();
    const DOMElement* root = doc ? doc->getDocumentElement() : nullptr;
    if (!root) return -1;
    for (const DOMNode* child = root->getFirstChild(); child; child = child->getNextSibling())
      if (child->getNodeType() == DOMNode::ELEMENT_NODE && NodeName(child) == "app_def")
        read.push_back(MakeApp(static_cast<const DOMElement*>(child)));
  } catch (...) {
    // Exceptions of the library (a fatal parse error, text it cannot transcode) and of memory.
    return -1;
  }
  apps = std::move(read);
  return 0;
}
