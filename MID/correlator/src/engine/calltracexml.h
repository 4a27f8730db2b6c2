#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "engine/ruledefs.h"

class CCCE;
class CDirManager;
class ICallStat;
class SessionInterface;
struct _CtiNodeInfo;
struct _SCorrParaDef;

/// Ignores warnings and errors of the XML library, throws on fatal errors.
class CCallTraceErrorHandler final : public xercesc::ErrorHandler {
 public:
  void warning(const xercesc::SAXParseException&) override {}
  void error(const xercesc::SAXParseException&) override {}
  void fatalError(const xercesc::SAXParseException& e) override { throw e; }
  void resetErrors() override {}
};

/// The reader of a call-trace rule file: reads it into rule records (Load) and turns them into
/// the engine's call states and direction definitions (Build). Lives while an engine is made.
/// Every refusal is shown through the notifier with the file and the line.
class CCallTraceXmlWrapper {
 public:
  /// dirs: where the configuration folder is; NULL for the installation's.
  explicit CCallTraceXmlWrapper(CDirManager* dirs = nullptr);
  ~CCallTraceXmlWrapper();
  CCallTraceXmlWrapper(const CCallTraceXmlWrapper&) = delete;
  CCallTraceXmlWrapper& operator=(const CCallTraceXmlWrapper&) = delete;

  int CreateParser();
  /// Reads "CallTrace/<fileName>" of the configuration folder; 0 or -1.
  int Load(const char* fileName, SessionInterface* session);
  /// Makes the engine's states and direction definitions; 0 or -1.
  int Build(CCCE* engine, SessionInterface* session);
  /// Checks an IE name against the catalogue, correcting (and logging) a wrong id; 0 or -1.
  int CheckIeId(int32_t& protocolId, const std::string& ieName, int32_t& ieId);
  /// The catalogue node of an IE of the session's first stack; NULL when any step finds none.
  _CtiNodeInfo* FindCtiNode(uint32_t protocolId, uint32_t ieId);

  /// The path Load read last.
  const std::string& Path() const { return m_path; }

 private:
  int ReadCallStat(const xercesc::DOMElement* element);
  int ReadDirection(const xercesc::DOMElement* element);
  int BuildTransitions(uint32_t index);
  int BuildParaSets(uint32_t index);
  /// Shows "<path>:<line>: <text>" through the notifier; returns -1.
  int Refuse(int line, const std::string& text);
  int Line(const xercesc::DOMElement* element) const;
  class CStk* FirstStack();

  std::vector<std::unique_ptr<_SMsgDirectionDef>> m_directions;
  std::vector<std::unique_ptr<_SCallStatDef>> m_statDefs;  // by state index
  std::vector<ICallStat*> m_states;
  CCallTraceErrorHandler m_handler;
  std::unique_ptr<xercesc::XercesDOMParser> m_parser;
  uint32_t m_count = 0;
  SessionInterface* m_session = nullptr;
  CDirManager* m_dirs;
  CCCE* m_engine = nullptr;
  std::string m_path;
  int m_rootLine = 0;
};
