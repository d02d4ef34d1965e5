// SPDX-License-Identifier: MIT
#include "event/failure_report.h"

#include <gtest/gtest.h>

namespace vexaro::event {
namespace {

using runerror::ErrorNumber;
using runerror::Phase;
using runerror::RunError;
using runerror::Step;

TEST(ReportLine, MessageModuleAndAddress) {
  EXPECT_EQ("File not found in module VXROMAIN at address 0002:0010",
            reportLine(RunError(ErrorNumber::fileNotFound, Step::openFile), Phase::answerTally));
  EXPECT_EQ("Unprintable error in module VXROMAIN at address 00AB:0014",
            reportLine(RunError(static_cast<ErrorNumber>(200), Step::readField), static_cast<Phase>(0xAB)));
}

TEST(FourHexDigits, CapitalDigits) {
  EXPECT_EQ("0000", fourHexDigits(0));
  EXPECT_EQ("BEEF", fourHexDigits(0xBEEF));
  EXPECT_EQ("FFFF", fourHexDigits(0xFFFF));
}

}  // namespace
}  // namespace vexaro::event
