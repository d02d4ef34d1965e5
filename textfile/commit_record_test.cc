// SPDX-License-Identifier: MIT
#include "textfile/commit_record.h"

#include <gtest/gtest.h>

namespace vexaro::textfile {
namespace {

// Checks that a composed commit record parses back to the same entries, and that parsing turns
// down a table of altered, malformed and oversized records. One list of three entries serves both
// tests: the first compares its exact text and reads it back, the second cuts or extends that text
// beside records spelled out by hand.
const std::vector<CommitEntry> rotation = {
    {"VEXARO.QUE", 33, 0x5B081FCE6CDC73C0u},
    {"VEXARO.DAT", 0, 0x790D16CCA040F40Cu},
    {"VEXARO.SCO", 1245146, 0xFFFFFFFFFFFFFFFFu},
};

TEST(CommitRecord, ComposedRecordsReadBackAsTheyWere) {
  const std::string record = composeCommitRecord(rotation);
  EXPECT_EQ(
      "vexaro-event commit 1\n"
      "replace VEXARO.QUE 33 5b081fce6cdc73c0\n"
      "replace VEXARO.DAT 0 790d16cca040f40c\n"
      "replace VEXARO.SCO 1245146 ffffffffffffffff\n"
      "end\n",
      record);
  EXPECT_EQ(rotation, parseCommitRecord(record));
  // A record without entries is valid, and its empty list is distinct from the nullopt of a
  // refusal.
  EXPECT_EQ(std::vector<CommitEntry>{}, parseCommitRecord(composeCommitRecord({})));
  const std::vector<CommitEntry> most(maxCommitEntries, {"ABCDEFGH.IJK", UINT64_MAX, UINT64_MAX});
  // The longest name and numbers give 59 bytes a line, so 22 + 8 * 59 + 4 = 498 of the 512
  // allowed.
  EXPECT_LE(composeCommitRecord(most).size(), maxCommitRecordBytes);
  EXPECT_EQ(most, parseCommitRecord(composeCommitRecord(most)));
}

// A record lies where others may write, and a power cut may have cut it
// short: anything but a whole record as the event writes one is refused.
TEST(CommitRecord, AnythingElseIsRefusedWhole) {
  const std::string whole = composeCommitRecord(rotation);
  // Both oversized numbers are 2^64, one past the largest value: 18446744073709551616 in decimal,
  // a 1 and sixteen zeros in hex. The record of nine entries has 170 bytes, so the entry limit
  // refuses it and not the length limit.
  const std::string refused[] = {
      "",
      whole.substr(0, whole.size() - 1),  // the last LF lost
      whole.substr(0, whole.find("end")),
      whole + "x",
      whole + "end\n",
      "vexaro-event commit 2\nend\n",
      "vexaro-event commit 1\r\nend\r\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 33\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 33 5b0 extra\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 033 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE -3 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE +3 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 3 5B0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 18446744073709551616 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 3 10000000000000000\nend\n",
      "vexaro-event commit 1\nreplace  VEXARO.QUE 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace vexaro.que 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace ..\\VEXARO.QUE 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace SUB/VEXARO.QUE 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace .VEXARO.QUE.new 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUEUE 3 5b0\nend\n",
      "vexaro-event commit 1\nreplace VEXA\x01.QUE 3 5b0\nend\n",
      "vexaro-event commit 1\nremove VEXARO.QUE 3 5b0\nend\n",
      composeCommitRecord(std::vector<CommitEntry>(maxCommitEntries + 1, {"A.B", 1, 1})),
      std::string(maxCommitRecordBytes + 1, '\n'),
  };
  for (const std::string& record : refused) {
    SCOPED_TRACE(record);
    EXPECT_EQ(std::nullopt, parseCommitRecord(record));
  }
}

}  // namespace
}  // namespace vexaro::textfile
