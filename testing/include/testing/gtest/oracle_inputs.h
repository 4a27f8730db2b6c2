#pragma once

#include <gtest/gtest.h>

#include <string>

#include "testing/captures.h"

/// Ends the running test (or SetUp) when an input of a comparison with tshark is missing: a
/// failure when the comparisons are required (testing_support::OracleRequired(), set by CI), a
/// skip otherwise. missing says what is missing; "" lets the test go on.
#define TALVEX_NEED_ORACLE_INPUTS(missing)                              \
  do {                                                                  \
    const std::string talvex_missing_ = (missing);                      \
    if (!talvex_missing_.empty()) {                                     \
      if (::testing_support::OracleRequired())                          \
        FAIL() << talvex_missing_ << " (TALVEX_REQUIRE_ORACLE is set)"; \
      GTEST_SKIP() << talvex_missing_;                                  \
    }                                                                   \
  } while (0)
