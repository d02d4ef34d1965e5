// SPDX-License-Identifier: MIT
#include "textfile/commit_record.h"

#include <gtest/gtest.h>

namespace vexaro::textfile {
namespace {

const std::vector<CommitEntry> rotation = {
    {"VEXARO.QUE", {33, 0x5B081FCE6CDC73C0u}, FileContent{12, 0xABu}},
    {"VEXARO.DAT", {0, 0x790D16CCA040F40Cu}, FileContent{0, 0x790D16CCA040F40Cu}},
    {"VEXARO.SCO", {1245146, 0xFFFFFFFFFFFFFFFFu}, std::nullopt},
};

TEST(CommitRecord, ComposedRecordsReadBackAsTheyWere) {
  const std::string record = composeCommitRecord(rotation);
  EXPECT_EQ(
      "vexaro-event commit 2\n"
      "replace VEXARO.QUE 33 5b081fce6cdc73c0 12 ab\n"
      "replace VEXARO.DAT 0 790d16cca040f40c 0 790d16cca040f40c\n"
      "replace VEXARO.SCO 1245146 ffffffffffffffff absent\n"
      "end\n",
      record);
  EXPECT_EQ((CommitRecord{rotation, true}), parseCommitRecord(record));
  EXPECT_EQ((CommitRecord{{}, true}), parseCommitRecord(composeCommitRecord({})));
  const std::vector<CommitEntry> most(maxCommitEntries,
                                      {"ABCDEFGH.IJK", {UINT64_MAX, UINT64_MAX}, FileContent{UINT64_MAX, UINT64_MAX}});
  EXPECT_LE(composeCommitRecord(most).size(), maxCommitRecordBytes);
  EXPECT_EQ((CommitRecord{most, true}), parseCommitRecord(composeCommitRecord(most)));
}

// What version 1.0.0 of the event left after a cut-off run is still read,
// without the old content it never noted.
TEST(CommitRecord, AnOlderEventsRecordReadsWithoutTheOldContent) {
  EXPECT_EQ((CommitRecord{{{"VEXARO.QUE", {33, 0x5B081FCE6CDC73C0u}, std::nullopt},
                           {"VEXARO.SCO", {1245146, 0xFFFFFFFFFFFFFFFFu}, std::nullopt}},
                          false}),
            parseCommitRecord("vexaro-event commit 1\n"
                              "replace VEXARO.QUE 33 5b081fce6cdc73c0\n"
                              "replace VEXARO.SCO 1245146 ffffffffffffffff\n"
                              "end\n"));
}

// A record lies where others may write, and a power cut may have cut it
// short: anything but a whole record as the event writes one is refused.
TEST(CommitRecord, AnythingElseIsRefusedWhole) {
  const std::string whole = composeCommitRecord(rotation);
  const std::string refused[] = {
      "",
      whole.substr(0, whole.size() - 1),  // the last LF lost
      whole.substr(0, whole.find("end")),
      whole + "x",
      whole + "end\n",
      "vexaro-event commit 3\nend\n",
      "vexaro-event commit 2\r\nend\r\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0\nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 12\nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 12 ab extra\nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 absent \nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 ABSENT\nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 absent 12 ab\nend\n",
      "vexaro-event commit 2\nreplace VEXARO.QUE 33 5b0 012 ab\nend\n",
      "vexaro-event commit 1\nreplace VEXARO.QUE 33 5b0 absent\nend\n",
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
      composeCommitRecord(std::vector<CommitEntry>(maxCommitEntries + 1, {"A.B", {1, 1}, std::nullopt})),
      std::string(maxCommitRecordBytes + 1, '\n'),
  };
  for (const std::string& record : refused) {
    SCOPED_TRACE(record);
    EXPECT_EQ(std::nullopt, parseCommitRecord(record));
  }
}

}  // namespace
}  // namespace vexaro::textfile
