#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "platform/export.h"

class CKpiItem;

#pragma pack(push, 1)
/// One KPI item placed in one graph pane of a view scheme, with the time window it shows. The set
/// fills only the item and the position; the GUI fills and reads the rest.
struct SKpiItemPos {
  uint8_t used;       ///< 1 when the KPI's value table has records
  CKpiItem* item;     ///< not owned
  uint32_t startSec;  ///< start of the window shown, seconds since 1970
  uint32_t startUsec;
  uint32_t endSec;  ///< end of the window shown
  uint32_t endUsec;
  uint32_t firstRecordSec;  ///< time of the KPI's first record (written with used)
  uint32_t firstRecordUsec;
  uint32_t lastRecordSec;  ///< time of the KPI's last record (written with used)
  uint32_t lastRecordUsec;
  int32_t position;  ///< the pane of the layout that shows the item
};
#pragma pack(pop)
static_assert(offsetof(SKpiItemPos, item) == 1);
static_assert(offsetof(SKpiItemPos, startSec) == 1 + sizeof(CKpiItem*));
static_assert(offsetof(SKpiItemPos, position) == 1 + sizeof(CKpiItem*) + 32);
static_assert(sizeof(SKpiItemPos) == 1 + sizeof(CKpiItem*) + 36);

/// One view scheme: a name, a frame layout and its entries; made and owned by the set and read in
/// place by the GUI.
struct _SKpiGuiSchemeConfigItem {
  static constexpr size_t kNameSize = 128;
  std::list<SKpiItemPos*>* entries;  ///< in the order they were added
  char name[kNameSize];              ///< NUL-terminated, at most 127 characters
  int layout;                        ///< the graph frame's layout, 0 to 5
  int reserved;                      ///< always 0
};

/// The KPI view schemes of a session. Used on the GUI thread only.
class IKpiGuiSchemeConfig {
 public:
  /// Appends an entry with item and position to the scheme, making the scheme with layout first
  /// when it is new (a known scheme keeps its layout). The scheme; NULL, adding nothing, for a
  /// name longer than 127 characters.
  virtual _SKpiGuiSchemeConfigItem* AddSchemeEntry(CKpiItem* item, std::string scheme, int layout,
                                                   int position) = 0;
  /// Deletes the scheme with its entries; -1 when there is no such scheme, else 0.
  virtual int RemoveScheme(std::string scheme) = 0;
  /// Deletes that entry (by identity) and, when it was the last, the scheme; -1 when there is no
  /// such scheme, else 0.
  virtual int RemoveSchemeEntry(std::string scheme, SKpiItemPos* entry) = 0;
  /// Hands out the set's own map of schemes by name; 0.
  virtual int GetSchemes(std::map<std::string, _SKpiGuiSchemeConfigItem*>*& out) = 0;

 protected:
  ~IKpiGuiSchemeConfig() = default;
};

/// The set of view schemes that a session's KPI store keeps.
class TALVEX_EXPORT CKpiGuiSchemeConfig final : public IKpiGuiSchemeConfig {
 public:
  CKpiGuiSchemeConfig();
  /// Deletes every scheme with its entries.
  ~CKpiGuiSchemeConfig();
  CKpiGuiSchemeConfig(const CKpiGuiSchemeConfig&) = delete;
  CKpiGuiSchemeConfig& operator=(const CKpiGuiSchemeConfig&) = delete;

  _SKpiGuiSchemeConfigItem* AddSchemeEntry(CKpiItem* item, std::string scheme, int layout,
                                           int position) override;
  int RemoveScheme(std::string scheme) override;
  int RemoveSchemeEntry(std::string scheme, SKpiItemPos* entry) override;
  int GetSchemes(std::map<std::string, _SKpiGuiSchemeConfigItem*>*& out) override;

 private:
  std::map<std::string, _SKpiGuiSchemeConfigItem*> m_schemes;
};
