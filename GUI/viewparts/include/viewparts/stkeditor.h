#pragma once

#include <QMenu>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "guitoolkit/newmenu.h"
#include "stackcanvas/diagrameditor.h"

class CProtocolManager;
class CStkEditorHelper;
class CStkManager;
class SessionInterface;
struct StkHlpNextProtocol;
struct StkHlpProtocolNode;

/// Attached-data kinds of the stack diagram's entities.
constexpr int kStkEntityBox = 1;   ///< data: the StkHlpProtocolNode*
constexpr int kStkEntityLink = 2;  ///< data: the StkHlpNextProtocol*

/// The stack editor's commands.
constexpr UINT ID_STK_ADD_PROTOCOL = 32807, ID_STK_REPLACE_PROTOCOL = 32808, ID_STK_DELETE_PROTOCOL = 32809,
               ID_STK_DRAW_FITTING_WELL = 32834;

/// Protocol ids the existing-protocol table can mark.
constexpr unsigned long kStkExistingProtocols = 4096;
using StkExistingTable = std::array<uint8_t, kStkExistingProtocols>;

/// The box of one protocol of the model: a 30-band gradient, green when the protocol is in the
/// message on show, else grey, the title and the expand mark at the top centre.
class TALVEX_EXPORT CProtocolEntity : public CDiagramEntity {
 public:
  CProtocolEntity(StkHlpProtocolNode* node, const StkExistingTable* existing);
  StkHlpProtocolNode* GetNode() const { return m_node; }

  /// Menu 151; replace and delete are greyed for the root and for nodes with next protocols.
  void ShowPopup(QPoint screenPoint, QWidget* window) override;
  void Draw(QPainter& dc, QRect rect) override;
  /// Marks the node selected; a point on the expand mark toggles the node's expanded flag and
  /// asks for WM_REFRESH_STK_EDITOR.
  UINT SelectMeOnPoint(QPoint point) override;

  /// The colour of the box's last band (COLORREF): 0x21FF7B for a marked id below 4096, else 0xBEBEBE.
  static COLORREF FillColour(const StkExistingTable* existing, uint32_t protocolId);

 private:
  StkHlpProtocolNode* m_node;
  const StkExistingTable* m_existing;
};

/// The line of one next-protocol link, from the parent's box to the target's box.
class TALVEX_EXPORT CProtocolLink : public CDiagramLine {
 public:
  explicit CProtocolLink(StkHlpNextProtocol* link);
  StkHlpNextProtocol* GetLink() const { return m_link; }
  /// Menu 152.
  void ShowPopup(QPoint screenPoint, QWidget* window) override;

 private:
  StkHlpNextProtocol* m_link;
};

/// The stack editor's background menu (166), loaded once; "Draw fitting-well with the window"
/// checked while the fitting flag is on.
class TALVEX_EXPORT CStkEditorPopupMenu : public CDiagramMenu {
 public:
  QMenu* GetPopupMenu(CDiagramEditor* editor) override;

 private:
  std::unique_ptr<CNewMenu> m_menu;
};

/// The protocol-stack diagram: one stack-editing model laid out as rows of protocol boxes, the
/// root at the bottom, with collapse and expand, deletion of a leaf protocol and the stack's
/// save.
class TALVEX_EXPORT CStkEditor : public CDiagramEditor {
  Q_OBJECT

 public:
  CStkEditor(SessionInterface* session, int portId, QWidget* parent = nullptr);
  ~CStkEditor() override;

  /// Models are made over these catalogues instead of the process-wide ones (tools and tests
  /// over stack trees of their own); they must outlive the editor.
  void SetCatalogues(CProtocolManager* protocols, CStkManager* stacks);

  /// A new model loaded with the stack name; on failure "Failed to load the protocol stack: %s"
  /// and false, the diagram emptied.
  bool ReadStkFile(const char* name);
  bool WriteStkFile(const char* path);
  bool IsModified() const { return m_modified; }
  void SetModified(bool modified) { m_modified = modified; }
  /// Selects the first box of protocolId and tells the parent and the interested window; false,
  /// with nothing selected, when no box has it.
  bool SelectProtocol(unsigned long protocolId);
  /// Marks the protocols of the message on show (ids of 4096 and above are ignored).
  void SetExistingProtocol(int count, const unsigned long* protocolIds);
  bool GetDrawFittingWell() const { return m_fitting; }
  void SetDrawFittingWell(bool fitting) { m_fitting = fitting; }
  CStkEditorHelper* GetStkEditorHlper() const { return m_model; }
  const QString& GetStkName() const { return m_stkName; }
  SessionInterface* GetSession() const { return m_session; }
  int GetPortId() const { return m_portId; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  /// Rebuilds every entity from the model.
  void Layout();
  LRESULT OnRefresh(WPARAM protocolId, LPARAM nodeOut);
  void OnDeleteProtocol();
  /// The node of the selected box, NULL when the selection is no box.
  StkHlpProtocolNode* SelectedNode() const;

  SessionInterface* m_session;
  int m_portId;
  CStkEditorHelper* m_model = nullptr;  // owned
  CProtocolManager* m_protocols = nullptr;
  CStkManager* m_stacks = nullptr;
  QString m_stkName;
  bool m_modified = false, m_fitting = false;
  StkExistingTable m_existing{};
};
