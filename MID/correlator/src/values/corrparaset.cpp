/*
 * Tells whether two parameter sets hold the same IE references and builds a parameter's
 * correlation value from its chain and payload.
 */
#include "values/corrparaset.h"

#include <algorithm>

bool CCorrParaSet::operator==(const CCorrParaSet& other) const {
  return m_params.size() == other.m_params.size() &&
         std::equal(m_params.begin(), m_params.end(), other.m_params.begin(),
                    [](const auto& a, const auto& b) { return a.first == b.first; });
}

// A null payload gives an empty span whatever payloadLength says.
CCorrParaInstance::CCorrParaInstance(const _SCorrParaDef& para)
    : m_para(para),
      m_value(CCorrValue::FromIe(para.value, para.payload
                                                 ? std::span<const uint8_t>(para.payload, para.payloadLength)
                                                 : std::span<const uint8_t>())) {}
