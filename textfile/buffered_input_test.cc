// SPDX-License-Identifier: MIT
#include "textfile/buffered_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/testing/memory_file_host.h"
#include "tests/support/file_layer.h"

namespace vexaro::textfile {
namespace {

using runerror::Step;
using testing_support::FileKind;

// A file of the memory host, opened and buffered as the channels buffer it.
struct OpenInput {
  platform::MemoryFileHost host{"/door"};
  platform::OpenedFile opened;
  std::optional<BufferedInput> input;

  OpenInput(std::string bytes, FileKind kind) {
    testing_support::addFileOfKind(host, "/door/IN.TXT", std::move(bytes), kind);
    EXPECT_FALSE(host.openForReading(platform::HostName{"/door/IN.TXT"}, opened).failed());
    FileBuffer buffer;
    buffer.allocate(bufferBytes);
    buffer.fitTo(opened);
    input.emplace(host, opened.id, std::move(buffer), opened.isCharacterDevice);
  }
};

// Two ways through the data: runs taken five bytes at a time, so that most
// end in the middle of what the buffer holds; and byte by byte, each byte
// given back once and read again, also where it was the last of a block.
std::string inPiecesOfFive(BufferedInput& input, std::size_t& longestRun) {
  std::string data;
  for (std::string_view run = input.run(Step::readLine); !run.empty(); run = input.run(Step::readLine)) {
    longestRun = std::max(longestRun, run.size());
    const std::size_t piece = std::min<std::size_t>(run.size(), 5);
    data.append(run.substr(0, piece));
    input.consume(piece);
  }
  return data;
}

std::string byteByByte(BufferedInput& input, std::size_t& longestRun) {
  std::string data;
  while (const std::optional<std::uint8_t> byte = input.readByte(Step::readField)) {
    input.unreadByte();
    longestRun = std::max(longestRun, input.run(Step::readField).size());
    EXPECT_EQ(byte, input.readByte(Step::readField)) << "the byte given back is read again";
    data.push_back(static_cast<char>(*byte));
  }
  return data;
}

struct InputCase {
  const char* what;
  std::string bytes;
  FileKind kind;
  std::string data;         // what reads as data
  std::size_t reads;        // host reads, the one that finds the end included
  std::size_t longestRun;   // the most bytes one run gives: a block
  std::uint64_t afterMark;  // bytesAfterEndOfData
};

TEST(BufferedInput, RefillsOnlyWhenARunIsUsedUpAndStopsAtTheEndOfTheData) {
  const std::string far(70000, 'z');
  const InputCase cases[] = {
      {"an empty file", "", FileKind::buffered, "", 1, 0, 0},
      {"a run that goes on in the next block", std::string(1300, 'x'), FileKind::buffered, std::string(1300, 'x'),
       4, 512, 0},
      {"1Ah inside a block, nothing read after it", "AB\x1A" "CD", FileKind::buffered, "AB", 1, 2, 2},
      {"1Ah first in the second block", std::string(512, 'A') + "\x1A" "CD", FileKind::buffered,
       std::string(512, 'A'), 2, 512, 2},
      {"1Ah at the end of the file", "AB\x1A", FileKind::buffered, "AB", 1, 2, 0},
      {"a regular file in 64 KiB blocks", far, FileKind::regular, far, 3, 65536, 0},
      {"1Ah in the second 64 KiB block", far + "\x1A" + far, FileKind::regular, far, 2, 65536, far.size()},
      {"a device: a byte a read, 1Ah is data", "A\x1A" "B", FileKind::device, "A\x1A" "B", 4, 1, 0},
  };
  const std::function<std::string(BufferedInput&, std::size_t&)> ways[] = {inPiecesOfFive, byteByByte};
  for (const InputCase& c : cases) {
    for (std::size_t way = 0; way < 2; ++way) {
      SCOPED_TRACE(testing::Message() << c.what << (way == 0 ? ", in pieces" : ", byte by byte"));
      OpenInput file(c.bytes, c.kind);
      std::size_t longestRun = 0;
      EXPECT_EQ(c.data, ways[way](*file.input, longestRun));
      EXPECT_EQ(c.reads, file.host.readCalls());
      EXPECT_EQ(c.longestRun, longestRun);
      EXPECT_TRUE(file.input->atEnd(Step::endOfFileTest));
      EXPECT_EQ(c.reads, file.host.readCalls()) << "the end, once found, reads nothing more";
      EXPECT_EQ(c.afterMark, file.input->bytesAfterEndOfData());
      EXPECT_TRUE(file.input->atEnd(Step::endOfFileTest)) << "what follows the mark is still no data";
    }
  }
}

}  // namespace
}  // namespace vexaro::textfile
