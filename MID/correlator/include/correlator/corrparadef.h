#pragma once

#include <cstdint>
#include <string>

struct _CtiNodeInfo;
struct _SIE_Value;

/// The ids of a parameter that names no IE.
constexpr uint32_t CORR_NO_ID = 0xFFFFFFFF;
/// The IE id that stands for the frame's capture time (with protocol id CORR_NO_ID).
constexpr uint32_t CORR_IE_PACKET_TIME = 0x1000000;

/// One correlation parameter as the call states, the engine and the call table use it: the IE it
/// reads and, for a key value, the value itself. Copying copies the name and shares the pointers.
struct _SCorrParaDef {
  uint32_t protocolId = 0;           ///< protocol id in the session's first stack; CORR_NO_ID for none
  uint32_t ieId = 0;                 ///< IE id in that protocol's catalogue; CORR_NO_ID for none
  std::string name;                  ///< parameter name; a reported parameter's call-table column
  _SIE_Value* value = nullptr;       ///< a value chain (a key value of the rules); not owned
  const uint8_t* payload = nullptr;  ///< bytes the value's bit positions count from; not owned
  uint32_t payloadLength = 0;        ///< bytes at payload
  _CtiNodeInfo* node = nullptr;      ///< the IE's catalogue node; NULL without IE or lookup
  uint8_t guiVisible = 1;            ///< a reported column is shown in the call table
};
