// SPDX-License-Identifier: MIT
#include "textfile/classic_writes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vexaro::textfile {
namespace {

struct ClassicCase {
  std::size_t bufferSize;
  bool remaindersAtOnce;
  std::vector<std::size_t> items;
  std::vector<std::uint64_t> writtenAfterEach;
};

TEST(ClassicWrites, AFullBufferGoesOutWhenTheNextByteComes) {
  const std::vector<std::size_t> records(14, 38);
  std::vector<std::uint64_t> afterRecords(14, 0);
  afterRecords.back() = 512;
  const ClassicCase cases[] = {
      {512, true, {300}, {0}},
      {512, true, {512}, {0}},
      {512, true, {513}, {512}},
      {512, true, {2000}, {2000}},  // the remainder of a whole buffer or more at once
      {512, true, {600}, {512}},    // a smaller one waits in the buffer
      {512, true, {100, 412, 1}, {0, 0, 512}},
      {512, true, {511, 1, 1}, {0, 0, 512}},
      {512, true, {600, 1000}, {512, 1600}},
      {512, true, {600, 400}, {512, 512}},
      {512, true, {0, 512, 0}, {0, 0, 0}},
      {512, true, records, afterRecords},
      {65536, true, {70000}, {65536}},
      {65536, true, {600, 65000, 600}, {0, 65536, 65536}},
      // A character device takes a byte at a time, the last one at the close.
      {1, false, {5}, {4}},
      {1, false, {1, 1, 1}, {0, 1, 2}},
      {1, false, {3, 0, 2}, {2, 2, 4}},
      // Without remainders at once every buffer waits for the byte after it.
      {512, false, {1500}, {1024}},
      {512, false, {1024}, {512}},
  };
  for (const ClassicCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bufferSize << (c.remaindersAtOnce ? "" : " one at a time") << ", items "
                                    << testing::PrintToString(c.items));
    ClassicWrites classic(c.bufferSize, c.remaindersAtOnce);
    std::vector<std::uint64_t> written;
    for (std::size_t item : c.items) {
      classic.give(item);
      written.push_back(classic.written());
    }
    EXPECT_EQ(c.writtenAfterEach, written);
  }
}

TEST(RefusedWrite, MetByTheItemWhoseClassicWritesReachTheRefusedByte) {
  struct Case {
    std::vector<std::size_t> items;
    std::uint64_t refusedAt;
    std::optional<std::size_t> metByItem;  // none: only the close meets it
  };
  const Case cases[] = {
      {{100, 412, 1}, 0, 2},
      {{100, 412, 1}, 511, 2},
      {{100, 412, 1}, 512, std::nullopt},
      {{513}, 0, 0},
      {{513}, 512, std::nullopt},
      {{1500}, 1499, 0},
      {{1500}, 1500, std::nullopt},
      {{600, 1000}, 512, 1},
      {{600, 1000}, 1599, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.items) << " refused at " << c.refusedAt);
    ClassicWrites classic(512, true);
    const RefusedWrite refused{{platform::HostError::noSpace}, c.refusedAt};
    std::optional<std::size_t> metByItem;
    for (std::size_t index = 0; index < c.items.size() && !metByItem; ++index) {
      classic.give(c.items[index]);
      if (refused.metBy(classic)) metByItem = index;
    }
    EXPECT_EQ(c.metByItem, metByItem);
  }
}

}  // namespace
}  // namespace vexaro::textfile
