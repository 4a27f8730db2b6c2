#pragma once

#include <cstdio>
#include <cstdlib>
#include <xercesc/util/XMLException.hpp>

#include "dissector/xml.h"

namespace testing_support {

/// Starts the XML library on the first call and keeps it started until the program ends; later
/// calls do nothing. A fuzzer or benchmark calls it before it reads XML; a test program gets it
/// from testing/gtest/xml_environment.h. A library that cannot start ends the program with its
/// reason on the standard error. Header-only: the caller links the dissector.
inline void StartXml() {
  try {
    static CXercesCtrler xml;
  } catch (const xercesc::XMLException& e) {
    std::fprintf(stderr, "the XML library does not start: %s\n",
                 dissector_xml::ToUtf8(e.getMessage()).c_str());
    std::abort();
  }
}

}  // namespace testing_support
