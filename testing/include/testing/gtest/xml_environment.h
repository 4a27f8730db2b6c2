#pragma once

#include <gtest/gtest.h>

#include "testing/xml_startup.h"

namespace testing_support {

/// Starts the XML library before the first test of the program, as the system's programs hold it
/// for their whole run.
class XmlEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override { StartXml(); }
};

/// Including this header registers the environment, once per test program however many of its
/// sources include it.
inline ::testing::Environment* const kXmlEnvironment =
    ::testing::AddGlobalTestEnvironment(new XmlEnvironment);

}  // namespace testing_support
