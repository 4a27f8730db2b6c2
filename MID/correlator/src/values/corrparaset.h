#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "correlator/corrparadef.h"
#include "platform/export.h"
#include "values/corrvalue.h"
#include "values/ieref.h"

/// The parameter set of a call state's action: at most one parameter per IE, walked in
/// IE-reference order, and the set's name, under which the engine indexes the keys built from it.
class TALVEX_EXPORT CCorrParaSet {
 public:
  explicit CCorrParaSet(std::string name = {}) : m_name(std::move(name)) {}

  const std::string& GetName() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  /// Adds a copy of para under its IE reference; false, adding nothing, when that IE is in the
  /// set already.
  bool Insert(const _SCorrParaDef& para) {
    return m_params.emplace(_SIeRef{para.protocolId, para.ieId}, para).second;
  }
  const std::map<_SIeRef, _SCorrParaDef>& Params() const { return m_params; }
  size_t Size() const { return m_params.size(); }
  /// The same IE references in order; the names of the sets and parameters are not compared.
  bool operator==(const CCorrParaSet& other) const;

 private:
  std::string m_name;
  std::map<_SIeRef, _SCorrParaDef> m_params;
};

/// A correlation parameter with the value built from its value chain and payload.
class TALVEX_EXPORT CCorrParaInstance {
 public:
  explicit CCorrParaInstance(const _SCorrParaDef& para);

  const _SCorrParaDef& Para() const { return m_para; }
  const CCorrValue& Value() const { return m_value; }

 private:
  _SCorrParaDef m_para;
  CCorrValue m_value;
};
