// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runerror/run_error.h"
#include "platform/file_host.h"
#include "textfile/buffered_input.h"
#include "textfile/host_errors.h"
#include "textfile/rewrites.h"

namespace vexaro::textfile {

// The numbered channels of the event's sequential text files and the
// statements on them: each channel holds one open file (a TextFile, with its
// buffer), read line by line (or, through the field reader, field by field)
// and written item by item. Every failure raises a RunError.
//
// A file written and closed keeps its old content: its new content waits,
// flushed, where `rewrites` keeps it, until the door's transaction puts
// every such file in place together.
class FileChannels {
 public:
  FileChannels(platform::FileHost& host, Rewrites& rewrites);
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;
  // A file still open is abandoned (its old content stays).
  ~FileChannels();

  // Opens `name` on `channel`, mode "I" (reading) or "O" (writing, the old
  // content replaced when the transaction commits), with its buffer. A door file's
  // name (`kind`) is found by its own name only (text::NameKind), and made
  // with its DOS name when it is missing.
  // Raises 7, 52, 53, 54, 55, 57, 61, 64, 67, 68, 70, 75, 76 or 80 as the
  // name, the channel and the host decide. The event opens every file on
  // channel 1; the channel stays because statements select their file by
  // it, and "Bad file name or number" and "File already open" are its errors.
  void openTextFile(std::string_view mode, std::int16_t channel, std::string_view name,
                    text::NameKind kind = text::NameKind::anyFile);

  // True when nothing is left to read before the end or the first 1Ah.
  // Raises 52 (not open) and 54 (open for writing).
  bool isAtEndOfFile(std::int16_t channel);

  // Starts a reading statement. Raises 52 (not open), 62 (open for writing).
  void selectInputChannel(std::int16_t channel);
  // The next line of the current file, and the end of the statement:
  //   "AB\r\nCD" -> "AB" then "CD";  "A\r\n\nB\r\n" -> "A" then "\nB";  "A\0B" -> "AB"
  // Raises 62 when nothing is left, 5 for a line over 32,766 bytes.
  std::string readLine();

  // Starts a writing statement. Raises 52 (not open), 54 (open for reading).
  void selectOutputChannel(std::int16_t channel);
  // Writes the bytes unchanged; the statement goes on. Raises 52 when no
  // writing statement is open.
  void writeText(std::string_view text);
  // Writes the bytes and CR LF, and ends the statement.
  void writeTextLine(std::string_view text);

  // Closes every open file, writing out what is buffered; a written file's
  // new content, flushed, waits for the commit. Raises 57, 61, 70 or 75.
  void closeAllFiles();
  // At the end of a failed run: every file is closed, a written one
  // abandoned, and nothing is raised.
  void closeAllFilesAfterFailure() noexcept;

  // The buffered input of the file the current reading statement reads,
  // for the field reader, which reads it as readLine does. Raises 52 at
  // `step` when no reading statement is open.
  BufferedInput& readingInput(runerror::Step step);
  // Ends the current statement.
  void endStatement() { current_ = nullptr; }

  bool isOpen(std::int16_t channel) const { return files_.count(channel) != 0; }

  // The file the last open was for, which a failure's diagnostic line
  // names: its host name once the host found it, the name as given before
  // that, the device's name for a device.
  const std::string& nameOfLastOpen() const { return nameOfLastOpen_; }

  // Once the data of the file on `channel` has been read to its end, and
  // once for that file: how
  // many bytes follow the 1Ah that ended it, if one did, read on to the
  // end of the file only to be counted (they are no data); 0 when no 1Ah
  // ended it, or for a device, where 1Ah is data. Nothing when a read on
  // failed: the count is then unknown, and nothing is raised, as the run
  // never needs those bytes.
  //   "AB\r\n" -> 0,  "AB\r\n\x1A" -> 0,  "AB\x1A\r\nCD" -> 4
  std::optional<std::uint64_t> bytesAfterEndOfData(std::int16_t channel);

  // Raises "Bad file mode" (54) when the lines read so far from the file on
  // `channel` held line feeds but not one carriage return: a file saved
  // with Unix line ends, which the reading rules take as one long line.
  void requireDosLineEnds(std::int16_t channel);

 private:
  struct TextFile;

  TextFile& fileOnChannel(std::int16_t channel);
  platform::OpenedFile openDevice(const std::string& device, bool writing);
  platform::OpenedFile openDiskFile(const platform::HostName& hostName, std::string_view leaf, bool writing);
  // Takes the host's open file, with the buffer it calls for.
  void adopt(TextFile& file, const platform::OpenedFile& opened);
  void writeIntoBuffer(TextFile& file, std::string_view text);
  void writeOut(TextFile& file);
  // Gives bytes to the host; a refusal is kept, to be raised where the
  // classic 512-byte writes would have met it.
  void writeToHost(TextFile& file, std::span<const std::uint8_t> bytes);
  // Raises the kept refusal, abandoning the file, once the classic writes of
  // the items so far have met it.
  void raiseRefusalOnceMet(TextFile& file);
  platform::HostResult closeFile(TextFile& file, FileOperation& operation, runerror::Step& step);
  // Lets go of every file.
  void abandonEveryFile() noexcept;

  platform::FileHost& host_;
  Rewrites& rewrites_;
  std::map<std::int16_t, std::unique_ptr<TextFile>> files_;
  std::string nameOfLastOpen_;
  TextFile* current_ = nullptr;
};

}  // namespace vexaro::textfile
