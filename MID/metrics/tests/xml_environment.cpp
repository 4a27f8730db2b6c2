#include <gtest/gtest.h>

#include <memory>

#include "dissector/xml.h"

namespace {

// The definition files are read inside one process-wide start of the XML library, as the
// programs of the system hold one.
class XercesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_ctrler = std::make_unique<CXercesCtrler>(); }
  void TearDown() override { m_ctrler.reset(); }

 private:
  std::unique_ptr<CXercesCtrler> m_ctrler;
};

[[maybe_unused]] ::testing::Environment* const kXerces =
    ::testing::AddGlobalTestEnvironment(new XercesEnvironment);

}  // namespace
