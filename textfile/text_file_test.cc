// SPDX-License-Identifier: MIT
#include "textfile/text_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include "runerror/run_error_testing.h"
#include "platform/testing/faulty_file_host.h"
#include "platform/file_host_wrapper.h"
#ifndef _WIN32
#include "platform/posix_file_host.h"
#include "tests/support/door_files.h"
#include "tests/support/scratch_directory.h"
#endif
#include "tests/support/file_layer.h"
#include "textfile/text_file_testing.h"

namespace vexaro::textfile {
namespace {

using runerror::ErrorNumber;
using runerror::runErrorOf;
using platform::FaultyFileHost;
using platform::HostError;
using platform::HostResult;
using testing_support::FileKind;
using testing_support::linesOf;

// One file's content and the lines that reading it to the end must give. An empty list means that
// no line can be read at all, which differs from one empty line: "" gives no line, while CR LF CR
// LF gives two empty ones.
struct LineCase {
  std::string bytes;
  std::vector<std::string> lines;
};

// A CR ends a line and takes one LF after it, so in "A\r\n\nB" the second LF is data. A CR
// straight after a data LF is data too: "A\n\r\rB" keeps its first CR and ends the line at the
// second. A zero byte is dropped but still parts that pair, so "A\n\0\rB" ends at its CR. Literals
// are split after \x1A because the hex escape would swallow a following A, B, C or D, and strings
// with a zero byte need their length given.
const LineCase lineCases[] = {
      {"", {}},
      {"\x1A" "AB\r\n", {}},
      {"AB\x1A" "CD", {"AB"}},
      {"AB", {"AB"}},
      {"AB\r", {"AB"}},
      {"AB\r\nCD\r\n", {"AB", "CD"}},
      {"AB\r\r\n", {"AB", ""}},
      {"\r\n\r\n", {"", ""}},
      {"A\r\n\nB\r\n", {"A", "\nB"}},
      {"A\nB\nC", {"A\nB\nC"}},
      {"A\n\rB\r\n", {"A\n\rB"}},
      {"A\n\n\rB\rC", {"A\n\n\rB", "C"}},
      {"A\n\r\rB", {"A\n\r", "B"}},
      {std::string("A\n\0\rB", 5), {"A\n", "B"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"\rX", {"", "X"}},
      {"  \"A,B\"  \r\n", {"  \"A,B\"  "}},
      {"AB\rCD", {"AB", "CD"}},
};

TEST(ReadLine, ByteRules) {
  for (const LineCase& c : lineCases) {
    // Printing the bytes escapes the control characters, so a failing case can be told from its
    // neighbours.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.lines, linesOf(c.bytes));
  }
}

// Whole lines of `bytes` bytes in all, line ends counted (at least 2).
std::string fillerLines(std::size_t bytes, std::vector<std::string>& lines) {
  std::string text;
  while (bytes > 0) {
    // The count includes the two line-end bytes: 65,536 becomes 65 lines of 1,002 bytes and a last
    // one of 406, whose text is 404 long. A single byte left over would make the unsigned
    // subtraction wrap, so a caller must not pass a count that is one more than a multiple of
    // 1,002. Lines stay near 1,000 bytes to keep clear of the longest line allowed.
    const std::size_t length = std::min<std::size_t>(bytes, 1002) - 2;
    lines.emplace_back(length, 'p');
    text += lines.back() + "\r\n";
    bytes -= length + 2;
  }
  return text;
}

// Runs each byte rule with a refill of the buffer at each place inside the case, so that pairs
// such as CR LF or LF CR are also split between two blocks. A reader that looked for the partner
// only within the current block would fail here and still pass ByteRules.
TEST(ReadLine, TheSameWhereverABlockEnds) {
  // Lines before the case fill the blocks up to a point inside its bytes.
  const struct {
    FileKind kind;
    std::size_t blockBytes;
  } kinds[] = {{FileKind::buffered, 512}, {FileKind::regular, 65536}, {FileKind::device, 1}};
  for (const auto& kind : kinds) {
    for (const LineCase& c : lineCases) {
      // On a device 1Ah is data.
      if (kind.kind == FileKind::device && c.bytes.find('\x1A') != std::string::npos) continue;
      // Both ends count: 0 puts the whole case into the next block, and the full size makes the
      // block end exactly where the file does, so the end must be found by a read of its own.
      for (std::size_t into = 0; into <= c.bytes.size(); ++into) {
        SCOPED_TRACE(testing::PrintToString(c.bytes) + " with a block ending after byte " + std::to_string(into) +
                     " of it, blocks of " + std::to_string(kind.blockBytes));
        std::vector<std::string> expected;
        // With 512-byte blocks and a split after 2 bytes, the filler is 510 bytes and the first
        // two bytes of the case complete the block. A device block of 1 byte leaves no room for
        // that subtraction, so the filler is taken from 100 instead; there each byte is a block
        // anyway. The filler ends in CR LF, so a case such as "\rX" also shows that the LF of a
        // line end does not turn the next CR into data.
        const std::string before = fillerLines(std::max<std::size_t>(kind.blockBytes, 100) - into, expected);
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(expected, linesOf(before + c.bytes, kind.kind));
      }
    }
  }
}

// A run of zero bytes reads as one zero byte does, however long it is and
// wherever blocks end in it: each is dropped, and a run is skipped at once
// (what a sparse file's hole gives the file layer).
TEST(ReadLine, ARunOfZeroBytesReadsAsOneZeroByte) {
  // These put the zero byte where it could change the meaning of its neighbours: between CR and
  // LF, between LF and CR, before and after 1Ah, at the very start and at the very end. No
  // expected lines are listed, since the rule under test is only that a longer run reads as the
  // single byte does.
  std::vector<std::string> cases = {
      std::string("A\r\0\nB", 5),   std::string("A\n\0\nB", 5),   std::string("\0", 1),
      std::string("A\r\n\0", 4),    std::string("\0\x1A" "B", 3),  std::string("A\0\x1A", 3),
      std::string("A\n\0\r\nB", 6), std::string("\0\r\n", 3),
      std::string(32766, 'x') + std::string("\0y", 2),  // zero bytes never count toward the limit
  };
  for (const LineCase& c : lineCases) {
    // Adds the two cases of the shared table that hold a zero byte, so a new one put there is
    // tried with longer runs as well.
    if (c.bytes.find('\0') != std::string::npos) cases.push_back(c.bytes);
  }
  testing_support::expectZeroRunsReadAsOneZeroByte(
      cases, [](const std::string& bytes, FileKind kind) { return linesOf(bytes, kind); });
}

TEST(ReadLine, LongestLineAndOneByteMore) {
  // The limit is on the line's text alone: 32,766 bytes pass although CR LF and another line
  // follow. One byte more raises the error even though no line end has been met.
  EXPECT_EQ(32766u, linesOf(std::string(32766, 'x') + "\r\nY").at(0).size());
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([] { linesOf(std::string(32767, 'x')); }));
  // LF-only line ends make one long line.
  std::string unixText;
  while (unixText.size() <= 32766) unixText += "ABCDEFG\n";
  // The loop stops at 4,096 pieces of 8 bytes, which is 32,768 bytes and so over the limit.
  // Without a CR each LF counts as text of the one line.
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([&] { linesOf(unixText); }));
}

TEST(ReadLine, NothingLeftIsInputPastEndOfFile) {
  MemoryFiles m;
  m.host.addFile("/door/IN.TXT", "A\r\n");
  m.files.openTextFile("I", 1, "IN.TXT");
  m.files.selectInputChannel(1);
  EXPECT_EQ("A", m.files.readLine());
  // readLine ended the statement, so a new one is needed. Selecting the channel succeeds even with
  // nothing left; it is the read that raises.
  m.files.selectInputChannel(1);
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([&] { m.files.readLine(); }));
}

TEST(ReadLine, FillsTheWholeBufferWithOneRead) {
  MemoryFiles m;
  // The line is longer than two buffers and has no line end, so it is put together across refills
  // and ends only because the file does.
  m.host.addFile("/door/IN.TXT", std::string(1300, 'x'));
  m.files.openTextFile("I", 1, "IN.TXT");
  m.files.selectInputChannel(1);
  EXPECT_EQ(1300u, m.files.readLine().size());
  EXPECT_EQ(4u, m.host.readCalls()) << "512 + 512 + 276 bytes, then the read that finds the end";
}

TEST(ReadLine, CharacterDeviceTakesCtrlZAsDataOneByteAtATime) {
  MemoryFiles m;
  m.host.addCharacterDevice("/door/SERIAL", "A\x1A" "B\r\n");
  m.files.openTextFile("I", 1, "SERIAL");
  m.files.selectInputChannel(1);
  EXPECT_EQ("A\x1A" "B", m.files.readLine());
  // One read for each of the five bytes: the LF that belongs to the CR is fetched before readLine
  // returns, and nothing beyond it is asked for. On an interactive device a further read could
  // wait for input that the line does not need.
  EXPECT_EQ(5u, m.host.readCalls());
  EXPECT_TRUE(m.files.isAtEndOfFile(1));
}

TEST(IsAtEndOfFile, TrueOnlyWhenNoByteIsLeftBeforeCtrlZ) {
  MemoryFiles m;
  m.host.addFile("/door/IN.TXT", "AB\x1A" "CD");
  m.files.openTextFile("I", 1, "IN.TXT");
  EXPECT_FALSE(m.files.isAtEndOfFile(1));
  EXPECT_FALSE(m.files.isAtEndOfFile(1)) << "the test gives its byte back";
  m.files.selectInputChannel(1);
  EXPECT_EQ("AB", m.files.readLine());
  // The mark stays in force once met: asking again gives the same answer, and the "CD" behind it
  // does not become readable.
  EXPECT_TRUE(m.files.isAtEndOfFile(1));
  EXPECT_TRUE(m.files.isAtEndOfFile(1));
}

// The bytes after a 1Ah are read on only to be counted, from wherever in a
// block the mark stands, with either size of buffer.
TEST(BytesAfterEndOfData, CountedToTheEndOfTheFile) {
  // Longer than the larger buffer of 65,536 bytes, so the count has to go through at least one
  // more refill with either size.
  const std::string far(70000, 'z');
  // 65,536 bytes of short lines: the mark after them starts a block.
  std::string aBlock;
  while (aBlock.size() + 9 <= 65536) aBlock += "ABCDEFG\r\n";
  // The loop stops at 7,281 lines of 9 bytes, 65,529 in all, and this adds the 7 bytes that bring
  // the mark to the first byte of the second block. Short lines are used because one line of that
  // size would raise an error before the mark was reached.
  aBlock.resize(65536, 'A');
  struct Case {
    std::string bytes;
    std::uint64_t after;
  };
  // With 512-byte buffers, 511 letters make the mark the last byte of a block, so none of the tail
  // is buffered yet, while 512 letters make it the first byte of the next. Only the first mark
  // ends the data: in the last case the second 1Ah and the "B" are counted like the rest, hence
  // the size plus 2.
  const Case cases[] = {
      {"", 0},
      {"AB\r\n", 0},
      {"AB\r\n\x1A", 0},
      {"AB\x1A" "\r\nCD", 4},
      {"\x1A" "\x1A", 1},
      {std::string(511, 'A') + "\x1A" + far, far.size()},
      {std::string(512, 'A') + "\x1A" "CD", 2},
      {aBlock + "\x1A" + far, far.size()},
      {"A\x1A" + far + "\x1A" "B", far.size() + 2},
  };
  for (const bool regular : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (regular ? "regular, " : "") << c.bytes.size() << " bytes");
      MemoryFiles m;
      m.host.setRegularFiles(regular);
      m.host.addFile("/door/IN.TXT", c.bytes);
      m.files.openTextFile("I", 1, "IN.TXT");
      // The data must be read to its end first, because the count starts from the mark that ended
      // it.
      while (!m.files.isAtEndOfFile(1)) {
        m.files.selectInputChannel(1);
        (void)m.files.readLine();
      }
      EXPECT_EQ(c.after, m.files.bytesAfterEndOfData(1));
      EXPECT_TRUE(m.files.isAtEndOfFile(1)) << "what follows the mark is still no data";
      m.files.closeAllFiles();
    }
  }
}

TEST(BytesAfterEndOfData, NoneOnADeviceAndUnknownWhenAReadFails) {
  MemoryFiles device;
  device.host.addCharacterDevice("/door/COM.TXT", "AB\x1A" "CD");
  device.files.openTextFile("I", 1, "COM.TXT");
  device.files.selectInputChannel(1);
  EXPECT_EQ("AB\x1A" "CD", device.files.readLine());
  EXPECT_TRUE(device.files.isAtEndOfFile(1));
  EXPECT_EQ(0u, device.files.bytesAfterEndOfData(1)) << "on a device 1Ah is data";

  platform::MemoryFileHost memory("/door");
  memory.addFile("/door/IN.TXT", std::string(600, 'A') + "\r\n\x1A" + std::string(2000, 'z'));
  // The first two reads of 512 bytes cover the 600 letters, their CR LF and the mark at offset
  // 602. The third read is therefore the first one made only for counting, so the data itself is
  // read without trouble.
  FaultyFileHost host(memory, FaultyFileHost::Operation::read, 3, HostError::ioError);
  DoorTransaction door(host);
  // FileChannels keeps references to the host and to the transaction, so it is declared last and
  // destroyed first.
  FileChannels files(host, door);
  files.openTextFile("I", 1, "IN.TXT");
  files.selectInputChannel(1);
  EXPECT_EQ(std::string(600, 'A'), files.readLine());
  ASSERT_TRUE(files.isAtEndOfFile(1));
  EXPECT_EQ(std::nullopt, files.bytesAfterEndOfData(1)) << "a failed read on raises nothing";
  files.closeAllFiles();
}

// Gives the bytes of OUT.TXT after one complete run of open, `write`, close and commit. The file
// starts with other content, so a result that kept or appended to it would show. The commit has to
// follow the close, which is when the new content is handed over to wait for it.
std::string writtenBytes(const std::function<void(FileChannels&)>& write) {
  MemoryFiles m;
  m.host.addFile("/door/OUT.TXT", "old content");
  m.files.openTextFile("O", 1, "OUT.TXT");
  write(m.files);
  m.files.closeAllFiles();
  m.door.commit("OUT.TXT");
  return m.host.file("/door/OUT.TXT");
}

TEST(WriteText, ItemsAndLineEnds) {
  EXPECT_EQ("\r\n", writtenBytes([](FileChannels& f) {
              f.selectOutputChannel(1);
              f.writeTextLine("");
            }));
  EXPECT_EQ("", writtenBytes([](FileChannels&) {})) << "opened for writing and closed: empty";
  // writeText leaves its statement open, so the items join without a separator, and an empty item
  // adds nothing. writeTextLine ends the statement, which is why the channel is selected again
  // before "D". 1Ah is written as an ordinary byte, and the close adds none of its own.
  EXPECT_EQ("AB\x1A" "C\r\nD\r\n", writtenBytes([](FileChannels& f) {
              f.selectOutputChannel(1);
              f.writeText("AB");
              f.writeText("");
              f.writeText("\x1A");
              f.writeTextLine("C");
              f.selectOutputChannel(1);
              f.writeTextLine("D");
            }));
}

TEST(WriteText, GathersWholeBuffersAndHandsOnLargeRemainders) {
  MemoryFiles m;
  m.files.openTextFile("O", 1, "OUT.TXT");
  m.files.selectOutputChannel(1);
  m.files.writeText(std::string(512, 'a'));
  EXPECT_EQ(0u, m.host.writeCalls()) << "a full buffer waits for the next byte";
  // The first of these bytes pushes out the waiting buffer. As the rest is larger than a buffer,
  // it goes to the host directly instead of in pieces of 512.
  m.files.writeText(std::string(2000, 'b'));
  EXPECT_EQ(2u, m.host.writeCalls()) << "the full buffer, then the 2000 bytes in one write";
  m.files.writeText(std::string(100, 'c'));
  // The close sends the last 100 bytes as the third write, which leaves the fourth to the commit.
  m.files.closeAllFiles();
  m.door.commit("OUT.TXT");
  EXPECT_EQ(4u, m.host.writeCalls()) << "and the commit record";
  EXPECT_EQ(std::string(512, 'a') + std::string(2000, 'b') + std::string(100, 'c'), m.host.file("/door/OUT.TXT"));
}

TEST(FileChannels, RegularFilesGoIn64KiBBlocksWithTheSameBytes) {
  std::string lines;
  while (lines.size() < 150000) lines += std::string(98, 'x') + "\r\n";
  MemoryFiles m;
  m.host.setRegularFiles(true);
  m.files.openTextFile("O", 1, "OUT.TXT");
  for (std::size_t at = 0; at < lines.size(); at += 100) {
    m.files.selectOutputChannel(1);
    m.files.writeTextLine(std::string(98, 'x'));
  }
  m.files.closeAllFiles();
  // Counted before the commit, whose own record would add a write.
  EXPECT_EQ(3u, m.host.writeCalls()) << "65,536 + 65,536 + 18,928 bytes";
  m.door.commit("OUT.TXT");
  EXPECT_EQ(lines, m.host.file("/door/OUT.TXT"));

  m.files.openTextFile("I", 1, "OUT.TXT");
  std::string read;
  while (!m.files.isAtEndOfFile(1)) {
    m.files.selectInputChannel(1);
    read += m.files.readLine() + "\r\n";
  }
  m.files.closeAllFiles();
  EXPECT_EQ(lines, read);
  EXPECT_EQ(4u, m.host.readCalls()) << "three blocks, then the read that finds the end";
}

// Notes the size of every read (as asked) and write the file layer makes.
class BlockRecorder final : public platform::FileHostWrapper {
 public:
  using FileHostWrapper::FileHostWrapper;
  HostResult read(platform::FileId file, std::span<std::uint8_t> into, std::size_t& got) override {
    // Noted before the call is passed on, so a call that fails or transfers less is recorded too.
    // For a read this is the room offered, which shows the buffer size even when the file is
    // shorter.
    reads.push_back(into.size());
    return FileHostWrapper::read(file, into, got);
  }
  HostResult write(platform::FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    writes.push_back(bytes.size());
    return FileHostWrapper::write(file, bytes, written);
  }
  std::vector<std::size_t> reads;
  std::vector<std::size_t> writes;
};

// The POSIX host's own files and pipes (the Windows build runs its host's
// tests in platform/windows_file_host_test.cc).
#ifndef _WIN32
TEST(FileChannels, OnTheHostARegularFileTakesLargeBlocksAndAFifoIsRefused) {
  testing_support::ScratchDirectory scratch;
  const testing_support::InDirectory here(scratch.path());
  platform::PosixFileHost posix;
  BlockRecorder host(posix);
  DoorTransaction door(host);
  FileChannels files(host, door);
  const std::string item(100, 'y');

  files.openTextFile("O", 1, "BIG.TXT");
  for (int i = 0; i < 1500; ++i) {
    files.selectOutputChannel(1);
    files.writeText(item);
  }
  files.closeAllFiles();
  // The 1,500 items of 100 bytes make 150,000 bytes. The list is checked before the commit, which
  // writes through the same recorder.
  EXPECT_EQ((std::vector<std::size_t>{65536, 65536, 18928}), host.writes);
  door.commit("BIG.TXT");
  files.openTextFile("I", 1, "BIG.TXT");
  files.selectInputChannel(1);
  EXPECT_EQ(ErrorNumber::illegalFunctionCall, runErrorOf([&] { files.readLine(); })) << "one line of 150,000 bytes";
  files.closeAllFiles();
  // The line passes its limit of 32,766 bytes within the first block, so the error comes before a
  // second read is needed.
  EXPECT_EQ((std::vector<std::size_t>{65536}), host.reads);

  // A FIFO found by its name is refused without waiting for its other end,
  // for reading and for writing: nobody may be there, ever.
  ASSERT_EQ(0, ::mkfifo((scratch / "FIFO.TXT").c_str(), 0600));
  EXPECT_EQ(ErrorNumber::pathFileAccessError, runErrorOf([&] { files.openTextFile("O", 1, "FIFO.TXT"); }));
  EXPECT_EQ(ErrorNumber::pathFileAccessError, runErrorOf([&] { files.openTextFile("I", 1, "FIFO.TXT"); }));
  EXPECT_FALSE(files.isOpen(1));
}
#endif

// The files a run writes change together at its commit, not one by one as
// each is closed.
TEST(WriteText, OldContentStaysUntilTheCommit) {
  MemoryFiles m;
  m.host.addFile("/door/OUT.TXT", "old");
  m.host.addFile("/door/TWO.TXT", "two");
  m.files.openTextFile("O", 1, "out.txt");
  m.files.selectOutputChannel(1);
  // More than a buffer holds, so part of the new content has already gone to the host when the old
  // content is checked on the next line. It must have gone somewhere other than OUT.TXT.
  m.files.writeText(std::string(5000, 'n'));
  EXPECT_EQ("old", m.host.file("/door/OUT.TXT"));
  m.files.closeAllFiles();
  m.files.openTextFile("O", 1, "TWO.TXT");
  m.files.selectOutputChannel(1);
  m.files.writeTextLine("2");
  m.files.closeAllFiles();
  EXPECT_EQ("old", m.host.file("/door/OUT.TXT")) << "closed, not yet committed";
  EXPECT_EQ("two", m.host.file("/door/TWO.TXT"));
  // The name passed here does not limit the commit: OUT.TXT, closed earlier, is put in place as
  // well.
  m.door.commit("TWO.TXT");
  EXPECT_EQ(std::string(5000, 'n'), m.host.file("/door/OUT.TXT"));
  EXPECT_EQ("2\r\n", m.host.file("/door/TWO.TXT"));
  EXPECT_EQ((std::vector<std::string>{"OUT.TXT", "TWO.TXT"}), [&] {
    std::vector<std::string> names;
    // Drops the six characters of "/door/" and leaves the bare file name.
    for (const auto& [path, bytes] : m.host.files()) names.push_back(path.substr(6));
    return names;
  }()) << "no prepared file and no commit record is left";
}

TEST(WriteText, NeedsAWritingStatement) {
  MemoryFiles m;
  m.host.addFile("/door/OUT.TXT", "old");
  m.files.openTextFile("O", 1, "OUT.TXT");
  // Opening a file for writing does not start a statement; only selectOutputChannel does.
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { m.files.writeText("A"); }));
  m.files.selectOutputChannel(1);
  m.files.writeTextLine("B");
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { m.files.writeTextLine("C"); }))
      << "a line ends its statement";
  // The refused items left no bytes behind and did not abandon the file: it still closes and
  // commits with "B" alone.
  m.files.closeAllFiles();
  m.door.commit("OUT.TXT");
  EXPECT_EQ("B\r\n", m.host.file("/door/OUT.TXT"));
}

// The host call numbered `failingCall`, counted from 1 among calls of `operation`, fails with
// `error`, and the run must then raise `number`.
struct WriteFailureCase {
  FaultyFileHost::Operation operation;
  int failingCall;
  HostError error;
  ErrorNumber number;
};

TEST(WriteText, FailedWriteOrCommitKeepsTheOldFileAndFreesTheChannel) {
  const WriteFailureCase cases[] = {
      {FaultyFileHost::Operation::write, 1, HostError::noSpace, ErrorNumber::diskFull},
      {FaultyFileHost::Operation::write, 2, HostError::noSpace, ErrorNumber::diskFull},
      {FaultyFileHost::Operation::write, 2, HostError::ioError, ErrorNumber::deviceIoError},
      {FaultyFileHost::Operation::write, 1, HostError::accessDenied, ErrorNumber::pathFileAccessError},
      {FaultyFileHost::Operation::flush, 1, HostError::noSpace, ErrorNumber::diskFull},
      {FaultyFileHost::Operation::flush, 1, HostError::readOnlyFileSystem, ErrorNumber::permissionDenied},
  };
  for (const WriteFailureCase& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.operation) << " call " << c.failingCall);
    platform::MemoryFileHost memory("/door");
    memory.addFile("/door/OUT.TXT", "old bytes");
    FaultyFileHost host(memory, c.operation, c.failingCall, c.error);
    DoorTransaction door(host);
    FileChannels files(host, door);
    files.openTextFile("O", 1, "OUT.TXT");
    const auto error = runErrorOf([&] {
      files.selectOutputChannel(1);
      // 1,500 bytes take two writes, the full buffer of 512 and the remaining 988, so the cases
      // that fail the second write do reach it. The flush cases get through this line and fail in
      // the close, which is why both calls stand in one lambda.
      files.writeText(std::string(1500, 'n'));
      files.closeAllFiles();
    });
    EXPECT_EQ(c.number, error);
    EXPECT_EQ("old bytes", memory.file("/door/OUT.TXT"));
    EXPECT_FALSE(files.isOpen(1));
    // The failure must also have closed the host's file; otherwise each failed run would leak a
    // descriptor.
    EXPECT_EQ(0u, memory.openFileCount());
    files.closeAllFiles();  // nothing left to close
  }
}

// A disk that takes no byte past `limit` of a file, as a full disk or a
// file-size limit does: the write that crosses it takes what fits.
class LimitedDisk final : public platform::FileHostWrapper {
 public:
  // `limit` applies to each file by itself, since the bytes used are kept for each file id.
  LimitedDisk(platform::FileHost& inner, std::size_t limit) : FileHostWrapper(inner), limit_(limit) {}
  HostResult write(platform::FileId file, std::span<const std::uint8_t> bytes, std::size_t& written) override {
    std::size_t& used = used_[file];
    // This cannot wrap, because `used` grows only by what was written, which is at most what fits.
    // With a limit of 512 and 300 bytes used, a write of 400 passes on 212.
    const std::size_t fits = std::min(bytes.size(), limit_ - used);
    const HostResult result = FileHostWrapper::write(file, bytes.first(fits), written);
    used += written;
    // An error of the inner host comes first. A write that was cut short reports noSpace while
    // `written` still tells how much was taken, so the caller sees a partial write and a failure
    // together.
    return result.failed() || fits == bytes.size() ? result : HostResult{HostError::noSpace};
  }

 private:
  std::size_t limit_;
  std::map<platform::FileId, std::size_t> used_;
};

// How writing items of these sizes ends on a disk with that limit: at which
// step, and what the file holds then.
std::pair<std::optional<runerror::Step>, std::string> writeEnd(bool largeBlocks, std::vector<std::size_t> items,
                                                               std::size_t limit) {
  platform::MemoryFileHost memory("/door");
  memory.setRegularFiles(largeBlocks);
  memory.addFile("/door/OUT.TXT", "old");
  LimitedDisk disk(memory, limit);
  DoorTransaction door(disk);
  FileChannels files(disk, door);
  // Stays empty when all the items and the close succeed.
  std::optional<runerror::Step> step;
  try {
    files.openTextFile("O", 1, "OUT.TXT");
    for (std::size_t item : items) {
      files.selectOutputChannel(1);
      files.writeText(std::string(item, 'x'));
    }
    // Inside the try block because bytes still buffered meet the disk only here, so a refusal may
    // first appear at the close.
    files.closeAllFiles();
  } catch (const runerror::RunError& error) {
    EXPECT_EQ(ErrorNumber::diskFull, error.number());
    step = error.step();
  }
  // There is no commit, so the file must still hold "old" however the run ended.
  return {step, memory.file("/door/OUT.TXT")};
}

TEST(WriteText, AFullDiskStopsTheWriteAtTheStepOf512ByteWrites) {
  // A full buffer goes out when the next byte comes, a remainder of 512 bytes
  // or more at once, the rest at the close; large blocks report the same.
  using runerror::Step;
  struct Case {
    std::vector<std::size_t> items;
    std::size_t limit;
    std::optional<Step> step;
  };
  // 14 records of 38 bytes make 532. The first 13 fill 494 bytes, so the last one completes the
  // buffer of 512 and sends it out, leaving 20 bytes for the close. That is why a limit of 511
  // fails at the item and a limit of 512 only at the close.
  const std::vector<std::size_t> records(14, 38);
  // {100, 412} fills the buffer exactly, and it waits until the close; the extra byte of {100,
  // 412, 1} sends it out during an item. {1500} leaves a remainder of 988 that goes at once, so
  // even a limit of 1,499 fails at the item. In {600, 65000, 600} the last 88 of 66,200 bytes wait
  // for the close, so a limit of 66,199 is met there.
  const Case cases[] = {
      {{300}, 0, Step::closeFiles},          {{512}, 0, Step::closeFiles},
      {{513}, 0, Step::writeItem},           {{513}, 512, Step::closeFiles},
      {{1500}, 1024, Step::writeItem},       {{1500}, 1499, Step::writeItem},
      {{1500}, 1500, std::nullopt},          {{100, 412, 1}, 511, Step::writeItem},
      {{100, 412}, 511, Step::closeFiles},   {records, 512, Step::closeFiles},
      {records, 511, Step::writeItem},       {{70000}, 65536, Step::writeItem},
      {{600, 65000, 600}, 65536, Step::writeItem}, {{600, 65000, 600}, 66199, Step::closeFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << testing::PrintToString(c.items) << " limit " << c.limit);
    // With the larger buffer, 513 bytes reach the host only at the close, yet the error must still
    // carry the item's step. The step tells where writes of 512 bytes would have failed, not when
    // the host was really asked.
    for (bool largeBlocks : {false, true}) {
      SCOPED_TRACE(largeBlocks ? "64 KiB blocks" : "512-byte blocks");
      EXPECT_EQ(c.step, writeEnd(largeBlocks, c.items, c.limit).first);
    }
  }
}

TEST(WriteText, LargeBlocksEndLike512ByteBlocksAtEveryLimit) {
  const std::vector<std::vector<std::size_t>> itemLists = {
      {300}, {512}, {513}, {1500}, {100, 412, 1}, {511, 1, 1}, {2000, 10}, std::vector<std::size_t>(14, 38),
      {70000}, {65536, 1}, {40000, 40000}, {600, 65000, 600},
  };
  for (const auto& items : itemLists) {
    std::size_t total = 0;
    for (std::size_t item : items) total += item;
    // Values on both sides of each buffer size, where the two ways of writing are most likely to
    // differ. The last two are one byte too few for the items and exactly enough.
    for (std::size_t limit : {std::size_t{0}, std::size_t{1}, std::size_t{511}, std::size_t{512}, std::size_t{513},
                              std::size_t{1024}, std::size_t{1500}, std::size_t{65535}, std::size_t{65536},
                              std::size_t{70000}, total - 1, total}) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(items) << " limit " << limit);
      const auto classic = writeEnd(false, items, limit);
      const auto large = writeEnd(true, items, limit);
      // Compares the step and the file's content together, so neither may depend on the buffer
      // size.
      EXPECT_EQ(classic, large);
      EXPECT_EQ(limit < total, classic.first.has_value()) << "the disk is full exactly when the items do not fit";
    }
  }
}

TEST(ReadLine, ReadRefusedByTheHost) {
  const std::pair<HostError, ErrorNumber> cases[] = {
      {HostError::ioError, ErrorNumber::deviceIoError},
      {HostError::accessDenied, ErrorNumber::pathFileAccessError},
      {HostError::lockConflict, ErrorNumber::permissionDenied},
  };
  for (const auto& [hostError, number] : cases) {
    SCOPED_TRACE(static_cast<int>(hostError));
    platform::MemoryFileHost memory("/door");
    memory.addFile("/door/IN.TXT", "A\r\n");
    FaultyFileHost host(memory, FaultyFileHost::Operation::read, 1, hostError);
    DoorTransaction door(host);
    FileChannels files(host, door);
    files.openTextFile("I", 1, "IN.TXT");
    // The open before this succeeds although the first read is set to fail: opening reads nothing,
    // and the test for the end is what asks for the first block.
    EXPECT_EQ(number, runErrorOf([&] { files.isAtEndOfFile(1); }));
  }
}

TEST(OpenTextFile, OpenRefusedByTheHost) {
  struct Case {
    std::string_view mode;
    FaultyFileHost::Operation operation;
    HostError error;
    ErrorNumber number;
  };
  // The operation has to suit the mode or the fault would not be met: reading uses openForReading,
  // writing uses openPrepared, and both locate the name first. Refusals that look alike keep
  // separate numbers: accessDenied is a path or file access error, while lockConflict and
  // readOnlyFileSystem are permission denied.
  const Case cases[] = {
      {"I", FaultyFileHost::Operation::openForReading, HostError::noDescriptor, ErrorNumber::tooManyFiles},
      {"I", FaultyFileHost::Operation::openForReading, HostError::lockConflict, ErrorNumber::permissionDenied},
      {"I", FaultyFileHost::Operation::openForReading, HostError::accessDenied, ErrorNumber::pathFileAccessError},
      {"I", FaultyFileHost::Operation::openForReading, HostError::ioError, ErrorNumber::deviceIoError},
      {"O", FaultyFileHost::Operation::openPrepared, HostError::readOnlyFileSystem, ErrorNumber::permissionDenied},
      {"O", FaultyFileHost::Operation::openPrepared, HostError::noSpace, ErrorNumber::diskFull},
      {"O", FaultyFileHost::Operation::openPrepared, HostError::noDescriptor, ErrorNumber::tooManyFiles},
      {"I", FaultyFileHost::Operation::locate, HostError::noDevice, ErrorNumber::deviceUnavailable},
      {"O", FaultyFileHost::Operation::locate, HostError::badName, ErrorNumber::badFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << static_cast<int>(c.error));
    platform::MemoryFileHost memory("/door");
    memory.addFile("/door/IN.TXT", "A");
    FaultyFileHost host(memory, c.operation, 1, c.error);
    DoorTransaction door(host);
    FileChannels files(host, door);
    EXPECT_EQ(c.number, runErrorOf([&] { files.openTextFile(c.mode, 1, "IN.TXT"); }));
    EXPECT_FALSE(files.isOpen(1)) << "a failed open leaves the channel free";
    EXPECT_EQ("A", memory.file("/door/IN.TXT"));
  }
}

TEST(OpenTextFile, APreparedFileAtFaultIsTheOneNamed) {
  platform::MemoryFileHost host("/door");
  host.addFile("/door/vexaro.dat", "phrases\r\n");
  // A directory cannot be opened as a file, so the open fails on the prepared file while
  // vexaro.dat itself has nothing wrong with it.
  host.addDirectory("/door/.VEXARO.DAT.new");  // where the rewrite's prepared file goes
  DoorTransaction door(host);
  FileChannels files(host, door);
  EXPECT_EQ(ErrorNumber::pathFileAccessError,
            runErrorOf([&] { files.openTextFile("O", 1, "VEXARO.DAT", text::NameKind::doorFile); }));
  EXPECT_EQ("/door/.VEXARO.DAT.new", files.nameOfLastOpen()) << "named after the DOS name, beside the file";
}

struct OpenCase {
  std::string_view mode;
  std::int16_t channel;
  std::string_view name;
  ErrorNumber number;
};

TEST(OpenTextFile, RefusedOpens) {
  // Each row has one fault. A device used in the wrong direction is a bad mode, in either letter
  // case: KYBD: cannot be written and SCRN: cannot be read. A missing directory is told apart from
  // a missing file. LOCKED.TXT is refused when it is opened, not later at the commit, so no work
  // is lost on output that could not be put in place.
  const OpenCase cases[] = {
      {"I", 256, "IN.TXT", ErrorNumber::badFileNameOrNumber},
      {"I", 0, "IN.TXT", ErrorNumber::badFileNameOrNumber},
      {"I", 1, "", ErrorNumber::badFileNameOrNumber},
      {"", 1, "IN.TXT", ErrorNumber::badFileMode},
      {"X", 1, "IN.TXT", ErrorNumber::badFileMode},
      {"R", 1, "IN.TXT", ErrorNumber::badFileMode},
      {"I", 1, "MISSING.TXT", ErrorNumber::fileNotFound},
      {"I", 1, "NODIR\\IN.TXT", ErrorNumber::pathNotFound},
      {"O", 1, "NODIR\\OUT.TXT", ErrorNumber::pathNotFound},
      {"I", 1, "SUB", ErrorNumber::pathFileAccessError},
      {"O", 1, "SUB", ErrorNumber::pathFileAccessError},
      {"O", 1, "LOCKED.TXT", ErrorNumber::pathFileAccessError},
      {"I", 1, "D:IN.TXT", ErrorNumber::deviceUnavailable},
      {"I", 1, "A.B.C", ErrorNumber::badFileName},
      {"I", 1, "*.TXT", ErrorNumber::badFileName},
      {"I", 1, "..\\..\\IN.TXT", ErrorNumber::badFileName},
      {"O", 1, "KYBD:", ErrorNumber::badFileMode},
      {"I", 1, "scrn:", ErrorNumber::badFileMode},
      {"I", 1, "LPT2:X", ErrorNumber::badFileMode},
      {"I", 1, "PIPE:", ErrorNumber::featureRemoved},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::string(c.name) + " channel " + std::to_string(c.channel));
    MemoryFiles m;
    m.host.addFile("/door/IN.TXT", "");
    m.host.addFile("/door/LOCKED.TXT", "keep");
    m.host.makeReadOnly("/door/LOCKED.TXT");
    m.host.addDirectory("/door/SUB");
    EXPECT_EQ(c.number, runErrorOf([&] { m.files.openTextFile(c.mode, c.channel, c.name); }));
    EXPECT_FALSE(m.files.isOpen(c.channel));
    EXPECT_EQ("keep", m.host.file("/door/LOCKED.TXT"));
  }
}

TEST(OpenTextFile, AlreadyOpenUnlessBothAreRead) {
  MemoryFiles m;
  m.host.addFile("/door/IN.TXT", "A");
  m.files.openTextFile("I", 1, "IN.TXT");
  // OTHER does not exist, so this error shows that the busy channel is noticed before the file is
  // looked for.
  EXPECT_EQ(ErrorNumber::fileAlreadyOpen, runErrorOf([&] { m.files.openTextFile("I", 1, "OTHER"); }));
  // Names match in either letter case, so this is the same file as on channel 1; two readers may
  // share it.
  EXPECT_EQ(std::nullopt, runErrorOf([&] { m.files.openTextFile("I", 2, "in.txt"); }));
  // The drive prefix leads to the same file again, and writing it is refused while it is being
  // read.
  EXPECT_EQ(ErrorNumber::fileAlreadyOpen, runErrorOf([&] { m.files.openTextFile("O", 3, "C:IN.TXT"); }));
  m.files.closeAllFiles();
  EXPECT_EQ(0u, m.host.openFileCount());
}

TEST(OpenTextFile, KeyboardReadsStandardInput) {
  MemoryFiles m;
  m.host.setKeyboardInput("typed\r\n");
  // Both the mode and the device name are accepted in lower case.
  m.files.openTextFile("i", 1, "kybd:");
  m.files.selectInputChannel(1);
  EXPECT_EQ("typed", m.files.readLine());
}

TEST(Statements, ChannelAndModeChecks) {
  MemoryFiles m;
  m.host.addFile("/door/IN.TXT", "A");
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { m.files.isAtEndOfFile(1); }));
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { m.files.selectInputChannel(1); }));
  EXPECT_EQ(ErrorNumber::badFileNameOrNumber, runErrorOf([&] { m.files.selectOutputChannel(1); }));
  m.files.openTextFile("I", 1, "IN.TXT");
  m.files.openTextFile("O", 2, "OUT.TXT");
  EXPECT_EQ(ErrorNumber::badFileMode, runErrorOf([&] { m.files.selectOutputChannel(1); }));
  // For a file open for writing, a reading statement and the test for the end raise different
  // errors: the first reports input past the end, the second a bad mode.
  EXPECT_EQ(ErrorNumber::inputPastEndOfFile, runErrorOf([&] { m.files.selectInputChannel(2); }));
  EXPECT_EQ(ErrorNumber::badFileMode, runErrorOf([&] { m.files.isAtEndOfFile(2); }));
}

// After a failure nothing is committed: a file still open for writing and
// one closed and waiting for the commit both keep their old content, and
// neither leaves its prepared file behind once the transaction abandons.
TEST(CloseAllFiles, AfterAFailureNothingIsCommittedAndNothingRaises) {
  MemoryFiles m;
  m.host.addFile("/door/OUT.TXT", "old");
  m.host.addFile("/door/TWO.TXT", "two");
  // A snapshot of all the files, so that a prepared file left behind would show as well as changed
  // content.
  const auto before = m.host.files();
  m.files.openTextFile("O", 1, "OUT.TXT");
  m.files.selectOutputChannel(1);
  m.files.writeText("new");
  m.files.closeAllFiles();
  m.files.openTextFile("O", 1, "TWO.TXT");
  m.files.selectOutputChannel(1);
  // From here the two files are in different states: OUT.TXT is closed and waits for the commit,
  // TWO.TXT is still open with its byte in the buffer. The channels let go of the second, the
  // transaction drops the first.
  m.files.writeText("2");
  // Checked by the compiler: both calls run while a failure is being handled, where a second
  // exception could hide the first or end the program.
  static_assert(noexcept(m.files.closeAllFilesAfterFailure()));
  static_assert(noexcept(m.door.abandon()));
  m.files.closeAllFilesAfterFailure();
  m.door.abandon();
  EXPECT_EQ(before, m.host.files());
  EXPECT_FALSE(m.files.isOpen(1));
  EXPECT_EQ(0u, m.host.openFileCount());
  m.door.commit("OUT.TXT");  // nothing is left to commit
  EXPECT_EQ(before, m.host.files());
}

TEST(RequireDosLineEnds, LineFeedsWithoutOneCarriageReturnAreUnixLineEnds) {
  // One CR anywhere in the data is enough to pass, even one that the reading rules keep as text,
  // as in "A\n\rB". Data without any LF passes too, since it gives no sign of Unix line ends.
  const std::pair<std::string, bool> cases[] = {
      {"A\nB\n", true},
      {"\n", true},
      {"A\r\nB\n", false},
      {"A\n\rB", false},
      {"AB", false},
      {"", false},
      {"A\nB\x1A\r\n", true},  // a CR after the end of the data does not count
  };
  for (const auto& [bytes, refused] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    MemoryFiles m;
    m.host.addFile("/door/IN.TXT", bytes);
    m.files.openTextFile("I", 1, "IN.TXT");
    // The check knows only the bytes read so far, so the file is read to its end before it is
    // asked.
    while (!m.files.isAtEndOfFile(1)) {
      m.files.selectInputChannel(1);
      (void)m.files.readLine();
    }
    EXPECT_EQ(refused ? std::optional(ErrorNumber::badFileMode) : std::nullopt,
              runErrorOf([&] { m.files.requireDosLineEnds(1); }));
  }
}

TEST(FileChannels, DestroyedWithAFileOpenKeepsItsOldContent) {
  platform::MemoryFileHost host("/door");
  host.addFile("/door/OUT.TXT", "old");
  {
    DoorTransaction door(host);
    FileChannels files(host, door);
    files.openTextFile("O", 1, "OUT.TXT");
    files.selectOutputChannel(1);
    // Neither a close nor a commit follows. At the end of the block the channels are destroyed
    // before the transaction, and the line, though complete, is given up with its file.
    files.writeTextLine("new");
  }
  EXPECT_EQ("old", host.file("/door/OUT.TXT"));
  // The host is declared outside the block so that it can be asked, after both destructors,
  // whether a file was left open.
  EXPECT_EQ(0u, host.openFileCount());
}

}  // namespace
}  // namespace vexaro::textfile
