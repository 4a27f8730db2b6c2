#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>

#include "dissector/stkxml.h"
#include "platform/export.h"

class CCtiFile;
class CProtocolManager;
class CStk;
class CStkManager;
struct StkHlpNextProtocol;

/// One condition of a link of the stack editing model (a "condition" element of a stack file).
struct TALVEX_EXPORT StkHlpCondition {
  uint32_t ieId;        ///< "ie_id": the IE's id in the parent protocol's catalogue (informational)
  char ieName[1024];    ///< "ie_name": the IE's identifier in the parent protocol's catalogue
  _EConditionType alg;  ///< "alg"
  char values[1024];    ///< "values": numbers separated by ",", or two numbers joined by "-"
};

/// One protocol box of the stack editing model. The model owns it; views read every field and
/// write viewObject, expanded and highlighted.
struct TALVEX_EXPORT StkHlpProtocolNode {
  char name[1024];                               ///< protocol name
  uint32_t protocolId;                           ///< id in the stack: 0 to node count - 1
  std::list<StkHlpNextProtocol*> nextProtocols;  ///< outgoing links, in file order or order of adding
  CCtiFile* pCtiFile;                            ///< the protocol's catalogue (type din); NULL for reasm
  StkHlpProtocolNode* parent;                    ///< the node whose link leads here; NULL for the root
  void* viewObject;                              ///< the view's object for the box; NULL at creation
  _eProtocolType type;                           ///< din or reasm
  uint8_t expanded;                              ///< 1 at creation; 0: the layout does not descend below
  uint8_t highlighted;  ///< 0 at creation; set by views on a shown message's protocol
};

/// One link of the stack editing model: from a node to the node on top of it, with its
/// conditions (alternatives). The model owns it and its conditions.
struct TALVEX_EXPORT StkHlpNextProtocol {
  char name[1024];                         ///< the target protocol's name
  uint8_t isDefault;                       ///< 1 for the default next protocol of the parent
  uint32_t targetId;                       ///< the target node's protocol id
  StkHlpProtocolNode* target;              ///< the target node
  std::list<StkHlpCondition*> conditions;  ///< the link's conditions
  void* viewObject;                        ///< the view's object for the line; NULL at creation
};

/// The model behind the stack editor: a protocol stack as a tree of protocol boxes, one row per
/// level (the root is row 0, the targets of its links row 1, ...), with the edits of the editor
/// and its dialogs and a writer of the result as a stack file. Edits change only the model; the
/// stack and its file change when the model is saved and the stack is loaded again.
///
/// Invariants kept by every operation: protocol ids are 0 to n - 1 without gaps (n = node count,
/// the id of the next new protocol); each id has exactly one node; every node but the root has
/// exactly one incoming link, its parent's, so the model is a tree; the tree has at most
/// kMaxRows rows. An operation that would break one of them fails and changes nothing.
///
/// Order of use by the stack editor: CreateInstance, LoadStk, GetRootProtocol and a walk of the
/// links, GetRowColumnInfo and IsFirstNodeOfRow to place the boxes; edits, each followed by
/// RecalculateNodesInfo(NULL), as is every expand or collapse; Save; DeleteInstance.
class TALVEX_EXPORT CStkEditorHelper {
 public:
  /// Rows the layout tables hold: a tree with more rows is never loaded or built.
  static constexpr int kMaxRows = 1024;

  /// A new, empty model over the process-wide protocol catalogue and stack catalogue (made when
  /// this is their first use); NULL when memory is exhausted.
  static CStkEditorHelper* CreateInstance();
  /// A new, empty model over these catalogues (which must outlive it); tests and tools over
  /// trees of their own use this form. NULL when memory is exhausted.
  static CStkEditorHelper* CreateInstance(CProtocolManager* protocols, CStkManager* stacks);
  /// Frees the model with every node, link and condition it owns.
  void DeleteInstance();

  CStkEditorHelper(const CStkEditorHelper&) = delete;
  CStkEditorHelper& operator=(const CStkEditorHelper&) = delete;

  /// Frees every node, empties the id map and the layout tables and forgets the stack.
  void Reset();

  /// Resets the model and builds it from the stack catalogue's cached stack of that name
  /// (CStkManager::GetStkByName without reload): one node per protocol, all expanded and not
  /// highlighted, links and conditions as in the file, and the layout of the whole tree. 0; -1,
  /// with the model empty, when the catalogue cannot give the stack or the stack is not a tree
  /// the model can hold: a protocol reached by two links or not reached from the root, a tree of
  /// more than kMaxRows rows, or a condition text of 1024 characters or more.
  int LoadStk(const char* stackName);

  /// The root node; NULL when nothing is loaded.
  StkHlpProtocolNode* GetRootProtocol() { return m_pRoot; }
  /// The node of that protocol id; NULL when there is none.
  StkHlpProtocolNode* FindProtocolById(uint32_t protocolId);
  /// The number of nodes, which is the id a new protocol must take.
  uint32_t GetNexProtocolId() const { return static_cast<uint32_t>(m_nodes.size()); }

  /// Adds or updates a condition of the link from parent to protocol protocolId.
  /// - No node has protocolId: a new protocol protocolName of that type is put on top of parent,
  ///   with a new link (default as given; a default link takes the flag from the parent's other
  ///   links). protocolId must be GetNexProtocolId(), and the protocol catalogue must know the
  ///   name: a ".cti" for type din, a reassembly module for type reasm.
  /// - A node has protocolId: the link is parent's link to it; default is not applied. When the
  ///   link's name is not protocolName the protocol is replaced (ReplaceProtocol), and a failed
  ///   replacement does not fail the call.
  /// condition NULL appends a new condition to the link; else condition (one of the link's) is
  /// updated in place. The condition takes ieId, ieName, algorithm and values (NULL texts are
  /// empty). Result: the condition; NULL, changing nothing, when parent is NULL or not a node of
  /// the model, a text is NULL where needed or too long for its field, algorithm or type is not
  /// one of the enumeration, the new id is not the next free one, the name is unknown, the new
  /// node would lie beyond the last row, parent has no link to an existing protocolId, or
  /// condition is not one of the link's.
  StkHlpCondition* AddCondition(StkHlpProtocolNode* parent, uint32_t protocolId, const char* protocolName,
                                uint32_t ieId, const char* ieName, _EConditionType algorithm,
                                const char* values, _eProtocolType type, bool isDefault,
                                StkHlpCondition* condition);

  /// Deletes condition from the node's link that holds it; when it was the link's last, the
  /// link's target protocol goes too (DelProtocol). 0; -1, changing nothing, when node is NULL,
  /// no link of the node holds condition, or the link's target has links of its own.
  int DelCondition(StkHlpProtocolNode* node, StkHlpCondition* condition);

  /// Deletes the protocol protocolId with its parent's link to it and that link's conditions;
  /// protocolName is not used. The node with the highest id takes the freed id, so ids stay
  /// without gaps. 0; -1, changing nothing, when there is no such node, it has links of its
  /// own, or it is the root (a stack keeps its root).
  int DelProtocol(const char* protocolName, int protocolId);

  /// The node protocolId takes the protocol newName: its name and its catalogue, and its
  /// parent's link takes the name; the type is kept. 0; -1, changing nothing, when there is no
  /// such node, it has links of its own, it is of type reasm (a reassembly module has no
  /// catalogue to take), newName is NULL, too long or has no ".cti" in the protocol catalogue.
  int ReplaceProtocol(uint32_t protocolId, const char* newName);

  /// Puts the protocol toId (with everything on top of it) on top of fromId: the link from its
  /// former parent goes with its conditions, and fromId gets a new link to it (not default) with
  /// one condition of ieId, ieName, algorithm and values. 0; -1, changing nothing, when either id
  /// has no node, toId is fromId or one of its ancestors (the root among them: the model stays a
  /// tree), toId already lies on top of fromId (AddCondition adds conditions to that link), a text
  /// is too long, algorithm is not one of the enumeration, or the moved protocols
  /// would lie beyond the last row.
  int ConnectProtocol(int fromId, int toId, int ieId, const char* ieName, _EConditionType algorithm,
                      const char* values);

  /// Recomputes the layout tables from root (the model's root when NULL; a node of another model
  /// may be given): row count, nodes per row and the first node of each row met by a depth-first
  /// walk in link order, descending only below expanded nodes (a collapsed node counts as having
  /// no links). Nodes below row kMaxRows - 1, or met a second time, are not counted.
  void RecalculateNodesInfo(StkHlpProtocolNode* root);

  /// nodesPerRow[0 .. rows - 1] = the boxes of each row of the last layout, rows = the row count
  /// (on entry: the buffer's capacity), largest = the biggest entry (0 when there are no rows).
  /// false, changing nothing, when the buffer is NULL or its capacity is below the row count.
  bool GetRowColumnInfo(int* nodesPerRow, int& rows, int& largest) const;

  /// True when row lies in 0 .. kMaxRows - 1 and node (not NULL) is the first node met in that row
  /// by the last layout.
  bool IsFirstNodeOfRow(const StkHlpProtocolNode* node, int row) const;

  /// Always true: the model does not track whether it differs from its stack.
  bool IsModified() const { return true; }

  /// Writes the model as a stack file to path, or to the loaded stack's name when path is NULL:
  /// protocols in id order, each with its links and their conditions, on one line after the XML
  /// declaration, UTF-8 without byte-order mark. 0; -1 when path is NULL and no stack is loaded,
  /// the file cannot be written or a text is not UTF-8.
  int Save(const char* path);

 private:
  CStkEditorHelper(CProtocolManager* protocols, CStkManager* stacks);
  ~CStkEditorHelper();

  /// Makes the node of record and, recursively, of the records on top of it, at row; false when
  /// the records do not form a tree the model can hold (see LoadStk).
  bool ConvertProtocolNode(const _SXmlProtocolNode* record, StkHlpProtocolNode* parent, int row);
  /// Frees node with its links, their conditions and everything on top of it.
  static void FreeNode(StkHlpProtocolNode* node);
  /// One step of the layout walk.
  void RecalculateNodesInfo(StkHlpProtocolNode* node, int row, std::set<const StkHlpProtocolNode*>& seen);
  /// True when node is the model's node of its id.
  bool Owns(const StkHlpProtocolNode* node) const;
  /// node's parent's link to node; NULL for the root.
  static StkHlpNextProtocol* LinkTo(const StkHlpProtocolNode* node);
  /// The row of node: the number of its ancestors.
  static int RowOf(const StkHlpProtocolNode* node);
  /// The rows above node in its sub-tree, collapsed or not: 0 for a node without links.
  static int HeightOf(const StkHlpProtocolNode* node);

  CStk* m_pStk = nullptr;                               // the catalogue's stack; not owned
  std::string m_stkName;                                // GetStkName of m_pStk at load: the default of Save
  StkHlpProtocolNode* m_pRoot = nullptr;                // owns the whole tree
  std::map<uint32_t, StkHlpProtocolNode*> m_nodes;      // every node under its id: exactly 0 .. size - 1
  int m_nRowCount = 0;                                  // rows of the last layout
  uint16_t m_nodesPerRow[kMaxRows] = {};                // boxes per row of the last layout (saturating)
  StkHlpProtocolNode* m_firstNodeOfRow[kMaxRows] = {};  // first node met per row by the last layout
  CProtocolManager* m_pProtocolManager;
  CStkManager* m_pStkManager;
};
