#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The actions a call state runs when it is entered, in the order of their names.
enum _eCallAction : int32_t {
  action_none = 0,
  action_begin_call,
  action_do_correlation,
  action_add_correlation_para,
  action_del_correlation_para,
  action_clear_correlation_para,
  action_add_correlation_para_in_call,
  action_del_correlation_para_in_call,
  action_save_correlation_para_to_call,
  action_end_call,
  action_report_para,
  action_try_move_next_stat,
  action_update_ne,
  action_mark_call_as_failure,
};

inline constexpr std::array<std::string_view, 14> kCallActionNames = {
    "action_none",
    "action_begin_call",
    "action_do_correlation",
    "action_add_correlation_para",
    "action_del_correlation_para",
    "action_clear_correlation_para",
    "action_add_correlation_para_in_call",
    "action_del_correlation_para_in_call",
    "action_save_correlation_para_to_call",
    "action_end_call",
    "action_report_para",
    "action_try_move_next_stat",
    "action_update_ne",
    "action_mark_call_as_failure",
};

/// The action code of a name; action_none for a name that is none of them.
inline _eCallAction CallActionOf(std::string_view name) {
  for (size_t i = 0; i < kCallActionNames.size(); ++i)
    if (kCallActionNames[i] == name) return _eCallAction(i);
  return action_none;
}

/// The pseudo IE name that stands for the frame's capture time (with protocol id -1).
inline constexpr char kPacketTimeStamp[] = "packet_time_stamp";

// The records of a rule file as read; line is the line of the element's start tag.
struct _SCallChildStatDef {
  std::string name;
  int32_t statValue = 0;  ///< index of the state the transition leads to
  std::string values;     ///< the key value's text, "*" for the default child
  int line = 0;
};

struct _SCallConditionDef {
  std::string paraName;
  std::string protocolName;
  int32_t protocolId = -1;
  std::string ieName;
  int32_t ieId = -1;
  uint8_t guiVisible = 1;
  int line = 0;
};

struct _SCallActionDef {
  _eCallAction action = action_none;
  std::string paraSetName;
  std::vector<std::unique_ptr<_SCallConditionDef>> conditions;
  int line = 0;
};

struct _SCallStatDef {
  std::string name;
  int32_t statValue = -1;
  std::string keyProtocolName;
  int32_t keyProtocolId = -1;
  std::string keyIeName;
  int32_t keyIeId = -1;
  std::vector<std::unique_ptr<_SCallChildStatDef>> children;
  std::vector<std::unique_ptr<_SCallActionDef>> actions;
  int line = 0;
};

struct _SMsgDirectionDef {
  std::string srcProtocolName;
  int32_t srcProtocolId = -1;
  std::string srcIeName;
  int32_t srcIeId = -1;
  std::string destProtocolName;
  int32_t destProtocolId = -1;
  std::string destIeName;
  int32_t destIeId = -1;
  int line = 0;
};

/// A rule file's number: leading blanks, an optional sign, digits up to the first other
/// character (clamped to 32 bits); 0 for text that does not start with a number. complete tells
/// whether the whole text was that number.
int32_t RuleNumber(std::string_view text, bool* complete = nullptr);
