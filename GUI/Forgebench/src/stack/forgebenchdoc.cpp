/*
 * Keeps a protocol stack in an editor object and moves it between that editor, its file and the
 * stack catalogue. A new document first writes the default stack to disk and then reads it back,
 * so new and opened stacks load by the same call. Both ways of saving end in WriteStack, which
 * writes to the document's current path; a newly chosen path is therefore set before it is called.
 * A file named "Untitled.stk" counts as not yet named by the user.
 */
#include "stack/forgebenchdoc.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>

#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkmanager.h"
#include "guitoolkit/commandids.h"
#include "guitoolkit/prompter.h"
#include "viewparts/stkeditor.h"

namespace {

SForgebenchCatalogues g_catalogues;

constexpr char kUntitled[] = "Untitled.stk";
constexpr char kStackFilter[] = "Protocol Stack Files (*.stk);;All Files (*)";
constexpr size_t kMaxPath = 1023;

}  // namespace

void SetForgebenchCatalogues(const SForgebenchCatalogues& catalogues) { g_catalogues = catalogues; }

SForgebenchCatalogues GetForgebenchCatalogues() {
  // Each missing catalogue is filled in on a local copy, so g_catalogues keeps its nulls and a
  // caller may set just one of the three.
  SForgebenchCatalogues catalogues = g_catalogues;
  if (!catalogues.dirs) catalogues.dirs = CDirManager::CreateInstance();
  if (!catalogues.protocols) catalogues.protocols = CProtocolManager::CreateInstance();
  if (!catalogues.stacks) catalogues.stacks = CStkManager::CreateInstance();
  return catalogues;
}

// A next_protocol repeats the name and pid of the protocol it leads to (IP 1, defrag 2, UDP 3, TCP
// 4), so a renumbering must change both places. In the conditions, 2048 is the Ethernet type of
// IPv4, and 17 and 6 are the IP protocol numbers of UDP and TCP.
const char kDefaultStack[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
    "<protocol_stack>"
    "<protocol name=\"Ethernet_802_3\" pid=\"0\" protocol_type=\"din\">"
    "<next_protocol default=\"0\" name=\"IP\" pid=\"1\">"
    "<condition alg=\"EQ\" ie_id=\"18\" ie_name=\"EtherPayload.length_type\" values=\"2048\"/>"
    "</next_protocol>"
    "</protocol>"
    "<protocol name=\"IP\" pid=\"1\" protocol_type=\"din\">"
    "<next_protocol default=\"0\" name=\"defrag\" pid=\"2\">"
    "<condition alg=\"NE\" ie_id=\"195\" ie_name=\"IPv4Header.fragment_offset\" values=\"0\"/>"
    "<condition alg=\"EQ\" ie_id=\"194\" ie_name=\"IPv4Header.mf\" values=\"1\"/>"
    "</next_protocol>"
    "<next_protocol default=\"0\" name=\"UDP\" pid=\"3\">"
    "<condition alg=\"EQ\" ie_id=\"201\" ie_name=\"IPv4Header.protocol\" values=\"17\"/>"
    "</next_protocol>"
    "<next_protocol default=\"0\" name=\"TCP\" pid=\"4\">"
    "<condition alg=\"EQ\" ie_id=\"201\" ie_name=\"IPv4Header.protocol\" values=\"6\"/>"
    "</next_protocol>"
    "</protocol>"
    "<protocol name=\"defrag\" pid=\"2\" protocol_type=\"reasm\"/>"
    "<protocol name=\"UDP\" pid=\"3\" protocol_type=\"din\"/>"
    "<protocol name=\"TCP\" pid=\"4\" protocol_type=\"din\"/>"
    "</protocol_stack>";

// The editor starts without a parent window and takes its catalogues here, once; setting others
// later does not reach an editor that already exists.
CForgebenchDoc::CForgebenchDoc() : m_editor(std::make_unique<CStkEditor>(nullptr, 0)) {
  SForgebenchCatalogues catalogues = GetForgebenchCatalogues();
  m_editor->SetCatalogues(catalogues.protocols, catalogues.stacks);
  OnCommand(ID_FILE_SAVE, [this] { Save(); });
}

// Defined here, where CStkEditor is a complete type, as the unique_ptr needs to delete it.
CForgebenchDoc::~CForgebenchDoc() = default;

bool CForgebenchDoc::IsUntitled() const {
  // Only the file name counts, with its case; the folder does not matter.
  return QFileInfo(GetPathName()).fileName() == QLatin1String(kUntitled);
}

bool CForgebenchDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  // The folder and the name are joined as they are, so GetStkDir must end with a separator.
  QString path = QString::fromUtf8(GetForgebenchCatalogues().dirs->GetStkDir()) + QLatin1String(kUntitled);
  QFile file(path);
  // The length is tested first, in UTF-8 bytes, so a path over 1023 bytes never opens or truncates
  // a file. The size leaves out the string's closing null, and flush brings out a write error
  // before the file is closed.
  bool written = path.toUtf8().size() <= qsizetype(kMaxPath) &&
                 file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                 file.write(kDefaultStack) == qint64(sizeof kDefaultStack - 1) && file.flush();
  file.close();
  if (!written) {
    gui::prompter().MessageBox(QApplication::activeWindow(),
                               QStringLiteral("Failed to create temp file: %1!").arg(path), QString(), MB_OK);
    return false;
  }
  SetPathName(path);
  // The catalogue may hold an earlier "Untitled.stk": the file was reset, so read it again.
  GetForgebenchCatalogues().stacks->GetStkByName(path.toUtf8().constData(), true);
  return m_editor->ReadStkFile(path.toUtf8().constData());
}

bool CForgebenchDoc::OnOpenDocument(const QString& path) {
  if (!CDocument::OnOpenDocument(path)) return false;
  // An opened file must get its own title; with the flag still set, the first SetTitle would name
  // it "Untitled.stk".
  m_firstTitle = false;
  return m_editor->ReadStkFile(path.toUtf8().constData());
}

void CForgebenchDoc::SetTitle(const QString& title) {
  // The first call uses up the flag and ignores the title it was given.
  if (std::exchange(m_firstTitle, false)) return CDocument::SetTitle(QLatin1String(kUntitled));
  if (title == QLatin1String(kUntitled) && !GetTitle().isEmpty() && GetTitle() != title) return;
  QString named = title;
  // "lab" becomes "lab.stk", while "LAB.STK" stays as it is.
  if (named.size() <= 3 || named.right(4).toLower() != QLatin1String(".stk")) named += QLatin1String(".stk");
  CDocument::SetTitle(named);
}

QString CForgebenchDoc::AskForFile() {
  return gui::prompter().SaveFileName(QApplication::activeWindow(), QStringLiteral("Save As"), QString(),
                                      QLatin1String(kStackFilter));
}

bool CForgebenchDoc::WriteStack() {
  QByteArray path = GetPathName().toUtf8();
  if (!m_editor->WriteStkFile(path.constData())) {
    gui::prompter().MessageBox(QApplication::activeWindow(),
                               QStringLiteral("Failed to save the protocol stack: %1").arg(GetPathName()),
                               QString(), MB_OK | MB_ICONERROR);
    return false;
  }
  // Reached only after a successful write, so a failed one still asks to be saved on closing.
  m_editor->SetModified(false);
  GetForgebenchCatalogues().stacks->GetStkByName(path.constData(), true);
  return true;
}

// True lets the document close: nothing to save, a No, or a finished write. Cancel and a failed
// write give false and keep it open.
bool CForgebenchDoc::SaveModified() {
  if (!m_editor->IsModified()) return true;
  for (;;) {
    int answer =
        gui::prompter().MessageBox(QApplication::activeWindow(),
                                   QStringLiteral("The protocol stack is modified,do you want to save it?"),
                                   QString(), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) return true;
    if (answer != IDYES) return false;
    if (IsUntitled()) {
      QString path = AskForFile();
      if (path.isEmpty()) continue;  // the question again
      SetPathName(path);
    }
    return WriteStack();
  }
}

bool CForgebenchDoc::Save() {
  if (IsUntitled()) {
    QString path = AskForFile();
    // No file was chosen, so the path stays "Untitled.stk" and the next Save asks again.
    if (path.isEmpty()) return false;
    if (QFileInfo::exists(path)) {
      int answer = gui::prompter().MessageBox(
          QApplication::activeWindow(),
          QStringLiteral("The file \"%1\" has already been existing,do you want to overwrite it?")
              .arg(QFileInfo(path).fileName()),
          QString(), MB_YESNO | MB_ICONQUESTION);
      if (answer != IDYES) return false;
    }
    SetPathName(path);
  }
  return WriteStack();
}
