#pragma once

// Our decoded values of one frame as the texts that tshark prints for the same fields, so that the
// two can be compared as texts.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CDecRes;
class CStk;
struct _SIE_Value;

namespace oracle {

/// A decoded frame of the shipped stack: the stack, the decode result and the frame's bytes.
class DecodedFrame {
 public:
  DecodedFrame(CStk* stack, const CDecRes* result, const uint8_t* bytes, uint32_t length);

  /// The text of a tshark field from our decode ("" when we have no value), for every field of
  /// ComparedFields().
  std::string Field(const std::string& name) const;
  /// Every value of a number IE of the first decoded protocol of that name, as "1,2".
  std::string Numbers(const char* protocol, const char* ie) const;

 private:
  /// The id of the first protocol of that name that the frame decoded; -1 when none did.
  int Present(const char* protocol) const;
  /// The values of an IE of the first decoded protocol of that name, in chain order; values cut
  /// short by the end of the data are left out.
  std::vector<const _SIE_Value*> Values(const char* protocol, const char* ie) const;
  const _SIE_Value* First(const char* protocol, const char* ie) const;
  /// The value's bytes (whole bytes from its begin bit).
  std::string Bytes(const _SIE_Value* value) const;
  std::string MacText(const char* ie) const;
  std::string DnsNames() const;
  std::string DnsName(uint32_t at, uint32_t messageStart) const;
  std::string VlanIds(uint32_t tpid) const;

  CStk* stack_;
  const CDecRes* result_;
  const uint8_t* bytes_;
  uint32_t length_;
};

/// The tshark fields the oracle compares, in column order.
const std::vector<std::string>& ComparedFields();

}  // namespace oracle
