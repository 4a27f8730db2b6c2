/*
 * Supplies the template that ties CDecDocument, an MDI child window and CDecView together, and a
 * document that cannot start empty: OnNewDocument shows a warning and returns false.
 */
#include "triopane/decdocument.h"

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/prompter.h"
#include "viewparts/resource_ids.h"

bool CDecDocument::OnNewDocument() {
  gui::prompter().MessageBox(nullptr, "Does not support new document!Please open a file", QString(),
                             MB_OK | MB_ICONWARNING);
  return false;
}

CDocTemplate* MakeDecDocViewTemplate() {
  return new CDocTemplate(
      IDR_GENERIC_MDI, [] { return std::make_unique<CDecDocument>(); }, [] { return new CMDIChildWnd; },
      [] { return new CDecView; });
}
