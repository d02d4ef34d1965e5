// SPDX-License-Identifier: MIT
#include "textfile/rewrite_commit.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/faulty_file_host.h"
#include "platform/memory_file_host.h"
#include "runerror/run_error_testing.h"
#include "text/checksum.h"
#include "textfile/commit_record.h"

namespace vexaro::textfile {
namespace {

using platform::HostError;
using platform::HostName;
using platform::MemoryFileHost;
using runerror::ErrorNumber;

// The old and the new question are both 12 bytes long, so the size in a record entry cannot tell
// them apart: only the checksum shows whether the replacement was made.
const std::string oldQuestion = "OLD PUZZLE\r\n";
const std::string newQuestion = "NEW PUZZLE\r\n";
const std::string oldScores = "A,5,Y\r\n";
const std::string newScores = ".............................., 0 ,N\r\n";

// `name` is the door file's own name, not the prepared file's. Size and checksum are taken from
// the bytes the replacement should leave there, so an entry agrees with its prepared file until a
// test damages one of them.
CommitEntry entryFor(const std::string& name, const std::string& bytes) {
  return {name, bytes.size(), text::checksumOf(bytes)};
}

// A door as a run that was cut off in the middle of its commit leaves it:
// the record in place and listing two replacements, whose prepared files
// wait beside the door files.
struct InterruptedDoor {
  InterruptedDoor() {
    host.addFile("/door/VEXARO.QUE", oldQuestion);
    host.addFile("/door/VEXARO.SCO", oldScores);
    host.addFile("/door/.VEXARO.QUE.new", newQuestion);
    host.addFile("/door/.VEXARO.SCO.new", newScores);
    record({entryFor("VEXARO.QUE", newQuestion), entryFor("VEXARO.SCO", newScores)});
  }
  // Puts the record at the same path each time, so a test can call it again to swap the
  // constructor's record for one that lists something else.
  void record(const std::vector<CommitEntry>& entries) {
    host.addFile("/door/.vexaro-event.commit", composeCommitRecord(entries));
  }
  // VEXARO.DAT is asked for although the fixture never creates it: a door file that is absent must
  // still be located without a failure.
  std::vector<HostName> doorFiles() {
    std::vector<HostName> found;
    for (const char* name : {"VEXARO.QUE", "VEXARO.DAT", "VEXARO.SCO"}) {
      HostName hostName;
      EXPECT_FALSE(host.locate({'\0', false, {name}}, hostName).failed());
      found.push_back(hostName);
    }
    return found;
  }
  // The door files are located through the plain `host`, and only the finishing itself runs on
  // `on`. A fault set up in a wrapping host is therefore not used up by the lookups.
  InterruptedCommit finish(platform::FileHost& on) {
    const std::vector<HostName> files = doorFiles();
    return finishInterruptedCommit(on, files, subject);
  }
  std::optional<ErrorNumber> refusal(platform::FileHost& on) {
    return runerror::runErrorOf([&] { finish(on); });
  }

  MemoryFileHost host{"/door"};
  std::string subject;
};

// Tests compare this with the whole file map, so a record or prepared file left behind fails them
// just as wrong content does.
std::map<std::string, std::string> rotated() {
  return {{"/door/VEXARO.QUE", newQuestion}, {"/door/VEXARO.SCO", newScores}};
}

TEST(InterruptedCommit, EveryListedReplacementIsMadeAndTheRecordRemoved) {
  InterruptedDoor d;
  EXPECT_EQ(InterruptedCommit::finished, d.finish(d.host));
  EXPECT_EQ(rotated(), d.host.files());
}

TEST(InterruptedCommit, AReplacementMadeAlreadyNeedsNoPreparedFile) {
  InterruptedDoor d;
  // Cut off after the question file was put in place.
  ASSERT_FALSE(d.host.replaceFile({"/door/.VEXARO.QUE.new"}, {"/door/VEXARO.QUE"}).failed());
  // The question's prepared file is gone by now, but its door file holds the listed 12 bytes with
  // the listed checksum, so that entry counts as done and only the scores are still replaced.
  EXPECT_EQ(InterruptedCommit::finished, d.finish(d.host));
  EXPECT_EQ(rotated(), d.host.files());
}

TEST(InterruptedCommit, WithoutARecordOnlyTheLeftoversGo) {
  InterruptedDoor d;
  ASSERT_FALSE(d.host.removeFile({"/door/.vexaro-event.commit"}).failed());
  // The record's own prepared file, as a run stopped while writing the record leaves it. It must
  // go along with the two prepared door files, and its content must not be taken for a record.
  d.host.addFile("/door/.vexaro-event.commit.new", "half a record");
  EXPECT_EQ(InterruptedCommit::none, d.finish(d.host));
  EXPECT_EQ((std::map<std::string, std::string>{{"/door/VEXARO.QUE", oldQuestion}, {"/door/VEXARO.SCO", oldScores}}),
            d.host.files());
}

// A record that cannot be finished, or is not to be trusted, changes
// nothing: the sysop decides.
TEST(InterruptedCommit, ARecordThatCannotBeFinishedOrTrustedChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(InterruptedDoor&)> damage;
    ErrorNumber number;
  };
  const Case cases[] = {
      {"a prepared file missing", [](InterruptedDoor& d) { (void)d.host.removeFile({"/door/.VEXARO.SCO.new"}); },
       ErrorNumber::pathFileAccessError},
      {"a prepared file damaged", [](InterruptedDoor& d) { d.host.addFile("/door/.VEXARO.SCO.new", "cut"); },
       ErrorNumber::pathFileAccessError},
      {"a prepared file someone else made", [](InterruptedDoor& d) { d.host.makeForeign("/door/.VEXARO.SCO.new"); },
       ErrorNumber::pathFileAccessError},
      {"a record someone else made", [](InterruptedDoor& d) { d.host.makeForeign("/door/.vexaro-event.commit"); },
       ErrorNumber::pathFileAccessError},
      {"a record cut short",
       [](InterruptedDoor& d) {
         // Only the last two bytes are dropped, so the entries before them still read as they were
         // composed and the record fails for not being whole.
         const std::string whole = d.host.file("/door/.vexaro-event.commit");
         d.host.addFile("/door/.vexaro-event.commit", whole.substr(0, whole.size() - 2));
       },
       ErrorNumber::pathFileAccessError},
      {"a record that lists a file no rotation replaces",
       [](InterruptedDoor& d) { d.record({entryFor("DOOR.CFG", "settings\r\n")}); }, ErrorNumber::pathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptedDoor door;
    c.damage(door);
    // Taken after the damage, so the comparison below shows only what the refused finish did.
    const auto before = door.host.files();
    EXPECT_EQ(c.number, door.refusal(door.host));
    EXPECT_EQ(before, door.host.files());
  }
}

TEST(InterruptedCommit, AFileAnotherProgramHoldsIsPermissionDenied) {
  InterruptedDoor d;
  // The lock conflict strikes while the commit record is being opened, as the subject checked at
  // the end shows, so no replacement has been tried yet.
  platform::FaultyFileHost held(d.host, platform::FaultyFileHost::Operation::openOwnForReading, 1,
                                HostError::lockConflict);
  const auto before = d.host.files();
  EXPECT_EQ(ErrorNumber::permissionDenied, d.refusal(held));
  EXPECT_EQ(before, d.host.files());
  EXPECT_EQ("/door/.vexaro-event.commit", d.subject) << "the diagnostic names the file";
}

}  // namespace
}  // namespace vexaro::textfile
