// The shipped call-trace rules of the installation tree load against the installed stack: every
// protocol id, IE id and IE name they give agrees with the catalogues, so the check of the rule
// reader logs no line.

#include <gtest/gtest.h>

#include <filesystem>

#include "engine_fixture.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;

TEST(ShippedRulesTest, SipRulesResolveAgainstTheInstalledStack) {
  engine_fixture::CtRun run("SIP");
  fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
  ASSERT_TRUE(run.Load());
  const fs::path log = run.dir.path() / "state" / "ct.txt";
  EXPECT_FALSE(fs::exists(log)) << testing_support::ReadAll(log);
  run.Finish();
}

}  // namespace
