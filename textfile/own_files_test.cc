// SPDX-License-Identifier: MIT
#include "textfile/own_files.h"

#include <gtest/gtest.h>

#include <functional>

namespace vexaro::textfile {
namespace {

using platform::OwnerFacts;

// None of these ids is 0, because ownerMayReplace accepts owner 0 before it looks at the directory
// at all.
constexpr std::uint32_t runUser = 1000;
constexpr std::uint32_t runGroup = 1000;
constexpr std::uint32_t doorGroup = 500;  // the group that may write a shared door
constexpr std::uint32_t member = 1001;    // of doorGroup
constexpr std::uint32_t stranger = 1002;  // of no group of the door's

// A file this run made in its own door, as the host tells it: a record, or
// with `model` the prepared file of a door file 0644 of this run's.
OwnerFacts made(bool model) {
  OwnerFacts facts;
  // Without this isTheEventsOwn returns true at once, and no refusal below could be seen.
  facts.told = true;
  facts.links = 1;
  facts.owner = runUser;
  facts.group = runGroup;
  facts.mode = 0644;
  facts.directoryOwner = runUser;
  facts.directoryGroup = runGroup;
  // Neither the group nor others may write here, so ownerMayReplace turns down any owner but the
  // run's user, who also owns the directory, and root.
  facts.directoryMode = 0755;
  facts.runUser = runUser;
  facts.newFileGroup = runGroup;
  facts.newFileMode = 0644;
  if (model) {
    facts.hasModel = true;
    facts.modelOwner = runUser;
    facts.modelGroup = runGroup;
    facts.modelMode = 0644;
    // Makes modelGroup, not newFileGroup, the group that a file of the run's own user must have.
    facts.runMayGiveModelGroup = true;
  }
  return facts;
}

// The same in a door root owns and `doorGroup` may write (`mode`), made by
// the user `owner`, who is a member of that group or not.
OwnerFacts inSharedDoor(bool model, std::uint32_t mode, std::uint32_t owner, bool ownerIsMember) {
  OwnerFacts facts = made(model);
  // With root as the directory's owner, a member or stranger is no longer accepted for owning it:
  // the sticky bit, the write bits and the membership decide.
  facts.directoryOwner = 0;
  facts.directoryGroup = doorGroup;
  facts.directoryMode = mode;
  facts.owner = owner;
  // The file's mode is still 0644, whose group read bit (0040) is allowed to another user's file
  // only for the directory's or the model's group.
  facts.group = doorGroup;
  facts.ownerInDirectoryGroup = ownerIsMember;
  facts.newFileGroup = doorGroup;
  // modelOwner stays runUser, which the sticky cases rely on.
  if (model) facts.modelGroup = doorGroup;
  return facts;
}

// Using a file of the event's own does nothing its owner could not have
// done alone, and it is made as the event makes its files.
TEST(OwnFiles, TakenOnlyWhereTheOwnerCouldHaveDoneItAlone) {
  struct Case {
    const char* what;
    bool prepared;
    // A function, so that each case alters facts built afresh for it.
    std::function<OwnerFacts()> facts;
    bool taken;
  };
  const Case cases[] = {
      {"this run's record", false, [] { return made(false); }, true},
      {"this run's prepared file", true, [] { return made(true); }, true},
      {"a second name", false, [] {
         OwnerFacts f = made(false);
         f.links = 2;
         return f;
       }, false},
      {"a record its group may write", false, [] {
         OwnerFacts f = made(false);
         // 0664 has the bit 0020 outside a record's widest mode, 0644.
         f.mode = 0664;
         return f;
       }, false},
      {"a record made under umask 077", false, [] {
         OwnerFacts f = made(false);
         f.mode = 0600;
         return f;
       }, true},
      {"a prepared file wider than its door file", true, [] {
         OwnerFacts f = made(true);
         f.mode = 0664;
         return f;
       }, false},
      {"a prepared file narrower than its door file", true, [] {
         OwnerFacts f = made(true);
         f.mode = 0600;
         return f;
       }, true},
      {"a new file's prepared file wider than the umask lets one be", true, [] {
         OwnerFacts f = made(false);
         // With no model the bound is newFileMode: 0666 has 0022 beyond 0644.
         f.mode = 0666;
         return f;
       }, false},
      {"a prepared file of another group than a rewrite gives", true, [] {
         OwnerFacts f = made(true);
         // For the run's own user the group must match exactly, whatever the mode gives it.
         f.group = 4242;
         return f;
       }, false},
      {"a prepared file whose access list names others, where its door file's does not", true, [] {
         OwnerFacts f = made(true);
         f.listNamesOthers = true;
         return f;
       }, false},
      {"a prepared file whose access list is its door file's", true, [] {
         OwnerFacts f = made(true);
         f.listNamesOthers = f.modelListNamesOthers = true;
         return f;
       }, true},
      {"a stranger's record in this user's door", false, [] {
         OwnerFacts f = made(false);
         // The links, group and mode would all pass; ownerMayReplace alone refuses it.
         f.owner = stranger;
         return f;
       }, false},
      {"root's record", false, [] {
         OwnerFacts f = made(false);
         f.owner = 0;
         return f;
       }, true},
      {"a member's record where the group may write", false, [] { return inSharedDoor(false, 0775, member, true); },
       true},
      {"a member's prepared file where the group may write", true, [] { return inSharedDoor(true, 0775, member, true); },
       true},
      {"a stranger's record where the group may write", false, [] { return inSharedDoor(false, 0775, stranger, false); },
       false},
      {"a member's record in a sticky door", false, [] { return inSharedDoor(false, 01775, member, true); }, false},
      {"the door file's owner's prepared file in a sticky door", true, [] {
         OwnerFacts f = inSharedDoor(true, 01775, member, true);
         // Under the sticky bit only the entry's owner counts, not membership, so this line turns
         // the refusal of the next case into acceptance.
         f.modelOwner = member;
         return f;
       }, true},
      {"a member's prepared file of another's door file in a sticky door", true, [] {
         return inSharedDoor(true, 01775, member, true);
       }, false},
      {"anyone's record where anyone may write", false, [] { return inSharedDoor(false, 0777, stranger, false); }, true},
      {"a member's record of a group that gives more than the directory's", false, [] {
         OwnerFacts f = inSharedDoor(false, 0775, member, true);
         // The member could replace the files, but 0644 lets group 4242 read, and that is neither
         // the directory's group nor a model's.
         f.group = 4242;
         return f;
       }, false},
      {"root's rewrite of another user's file: its owner, group and mode", true, [] {
         OwnerFacts f = made(true);
         f.runUser = 0;
         // Takes the branch that compares owner and group with the model's before any other
         // ownership rule. Without it the stranger would be refused, as the directory is 0755 and
         // runUser's.
         f.rewriteKeepsOwner = true;
         f.owner = f.modelOwner = stranger;
         f.group = f.modelGroup = 4242;
         f.mode = f.modelMode = 0604;
         return f;
       }, true},
      {"a host that tells nothing", false, [] {
         OwnerFacts f;
         // Two or more links are refused once facts are told, so acceptance here shows that `told`
         // is looked at first.
         f.links = 5;
         return f;
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.taken, isTheEventsOwn(c.facts(), c.prepared));
  }
}

}  // namespace
}  // namespace vexaro::textfile
