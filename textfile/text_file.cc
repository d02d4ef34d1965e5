// SPDX-License-Identifier: MIT
#include "textfile/text_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "runerror/run_error.h"
#include "text/checksum.h"
#include "text/byte_scan.h"
#include "text/bytes.h"
#include "textfile/classic_writes.h"
#include "textfile/device_names.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"

namespace vexaro::textfile {

using runerror::ErrorNumber;
using runerror::raiseRunError;
using runerror::Step;
using platform::HostError;
using platform::HostResult;

namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t endOfData = 0x1A;  // Ctrl-Z: nothing after it is data
// A regular file holds the same bytes whatever the block size, so it is read
// and written in large blocks: a few system calls instead of thousands.
constexpr std::size_t regularFileBufferBytes = 65536;
// The bytes that end a plain run of a line.
constexpr text::ByteSet lineSpecials = {carriageReturn, lineFeed, 0};
constexpr std::int16_t highestChannel = 255;

// A file's buffer. Its bytes are always written before they are read, so it
// is never cleared: clearing 64 KiB for a file of two lines costs more than
// reading the file.
class Buffer {
 public:
  // Raises std::bad_alloc, keeping the old buffer.
  void allocate(std::size_t size) {
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    size_ = size;
  }
  // Uses no more than `size` bytes of it from now on.
  void useOnly(std::size_t size) { size_ = std::min(size_, size); }
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  std::span<std::uint8_t> all() { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

// Raises the run error of a host failure, carrying the host's own code, from
// which the report makes its words.
[[noreturn]] void raiseHostFailure(FileOperation operation, HostResult result, bool device, Step step) {
  raiseRunError(runErrorFor(operation, result.error, device), step, {}, result.nativeCode);
}

}  // namespace

struct FileChannels::TextFile {
  std::int16_t channel = 0;
  bool writing = false;
  bool device = false;
  platform::FileId id = -1;
  Buffer buffer;
  std::size_t validCount = 0;
  std::size_t dataEnd = 0;  // validCount, or where a 1Ah ends the data of a disk file
  std::size_t position = 0;
  bool dataMayRemain = true;
  bool sawCarriageReturn = false;
  bool sawLineFeed = false;
  platform::HostName hostName;  // "KYBD:" and the like for a device
  ClassicWrites classic{bufferBytes, true};
  std::uint64_t handedOut = 0;  // bytes given to the host
  text::Checksum checksum;      // of the bytes given to the host
  bool prepared = false;        // its new content waits in a prepared file
  std::optional<RefusedWrite> refused;
};

void GatheredText::push(char byte) {
  if (text_.size() >= maxGatheredBytes) raiseRunError(ErrorNumber::illegalFunctionCall, step_);
  text_.push_back(byte);
}

void GatheredText::append(std::string_view bytes) {
  // As many pushes would: the 32,767th byte raises.
  if (text_.size() + bytes.size() > maxGatheredBytes) raiseRunError(ErrorNumber::illegalFunctionCall, step_);
  text_.append(bytes);
}

FileChannels::FileChannels(platform::FileHost& host, Rewrites& rewrites) : host_(host), rewrites_(rewrites) {}

FileChannels::~FileChannels() { abandonEveryFile(); }

void FileChannels::abandonEveryFile() noexcept {
  current_ = nullptr;
  for (auto& [channel, file] : files_) {
    if (file->writing) {
      rewrites_.abandonRewrite(file->id);
    } else {
      (void)host_.close(file->id);
    }
  }
  files_.clear();
}

void FileChannels::openTextFile(std::string_view mode, std::int16_t channel, std::string_view name,
                                text::NameKind kind) {
  if (channel > highestChannel) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile);
  const char modeByte = mode.empty() ? '\0' : text::upperCaseByte(mode.front());
  // Random, append and binary access exist in the file layer's design but the
  // event never uses them, so they are refused like an unknown mode.
  if (modeByte != 'I' && modeByte != 'O') raiseRunError(ErrorNumber::badFileMode, Step::openFile);
  const bool writing = modeByte == 'O';
  if (name.empty()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile, "no file name given");
  nameOfLastOpen_.assign(name);

  const std::optional<std::string> device = deviceNameOf(name);
  if (device) nameOfLastOpen_ = *device;
  platform::HostName hostName;
  std::string leaf;
  if (!device) {
    text::DosName dosName = normaliseFileName(host_, name);
    dosName.kind = kind;
    const HostResult located = host_.locate(dosName, hostName);
    if (located.failed()) {
      raiseHostFailure(writing ? FileOperation::openForWriting : FileOperation::openForReading, located, false,
                       Step::openFile);
    }
    if (!dosName.parts.empty() && dosName.parts.back() != "..") leaf = dosName.parts.back();
    nameOfLastOpen_ = hostName.path;
  }
  if (channel <= 0) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile);
  if (files_.count(channel) != 0) raiseRunError(ErrorNumber::fileAlreadyOpen, Step::openFile);

  // The memory comes first: nothing is opened that could not be buffered.
  std::unique_ptr<TextFile> file;
  try {
    file = std::make_unique<TextFile>();
    file->buffer.allocate(bufferBytes);
  } catch (const std::bad_alloc&) {
    raiseRunError(ErrorNumber::outOfMemory, Step::openFile);
  }
  file->channel = channel;
  file->writing = writing;

  const platform::OpenedFile opened = device ? openDevice(*device, writing) : openDiskFile(hostName, leaf, writing);
  file->hostName = device ? platform::HostName{*device + ":"} : std::move(hostName);
  if (device) nameOfLastOpen_ = *device;
  adopt(*file, opened);
  files_[channel] = std::move(file);
}

void FileChannels::adopt(TextFile& file, const platform::OpenedFile& opened) {
  file.id = opened.id;
  file.device = opened.isCharacterDevice;
  file.prepared = opened.isPrepared;
  // A character device passes every byte at once.
  if (file.device) {
    file.buffer.useOnly(1);
    file.classic = ClassicWrites(1, false);
  }
  if (opened.isRegularFile && !file.device) {
    try {
      file.buffer.allocate(regularFileBufferBytes);
    } catch (const std::bad_alloc&) {
      // The 512 bytes already held do the same work, in more calls.
    }
  }
}

platform::OpenedFile FileChannels::openDevice(const std::string& device, bool writing) {
  if (device == "PIPE") raiseRunError(ErrorNumber::featureRemoved, Step::openFile, "pipes are not supported");
  const std::optional<DeviceName> known = deviceCalled(device);
  assert(known && "deviceNameOf names only the known devices and PIPE");
  if (writing ? !known->canWrite : !known->canRead) {
    raiseRunError(ErrorNumber::badFileMode, Step::openFile,
                  writing ? "this device cannot be written" : "this device cannot be read");
  }
  platform::OpenedFile opened;
  const HostResult result = host_.openDevice(known->device, writing, opened);
  if (result.failed()) raiseHostFailure(writing ? FileOperation::openForWriting : FileOperation::openForReading, result, true, Step::openFile);
  opened.isCharacterDevice = true;
  return opened;
}

platform::OpenedFile FileChannels::openDiskFile(const platform::HostName& hostName, std::string_view leaf,
                                               bool writing) {
  for (const auto& entry : files_) {
    const TextFile& other = *entry.second;
    if (other.hostName == hostName && (writing || other.writing)) {
      raiseRunError(ErrorNumber::fileAlreadyOpen, Step::openFile);
    }
  }
  platform::OpenedFile opened;
  // A directory planted where the prepared file goes is what to mend: the
  // rewrite names it then.
  const HostResult result = writing ? rewrites_.openRewrite(hostName, leaf, opened, nameOfLastOpen_)
                                    : host_.openForReading(hostName, opened);
  if (result.failed()) {
    raiseHostFailure(writing ? FileOperation::openForWriting : FileOperation::openForReading, result, false,
                     Step::openFile);
  }
  return opened;
}

FileChannels::TextFile& FileChannels::fileOnChannel(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::selectChannel);
  return *found->second;
}

std::string_view FileChannels::dataOf(TextFile& file, Step step) {
  if (!file.dataMayRemain) return {};
  if (file.position == file.dataEnd) {
    // At a 1Ah nothing is data any more; at the end of the block the next one is read.
    if (file.dataEnd < file.validCount) {
      file.dataMayRemain = false;
      return {};
    }
    std::size_t got = 0;
    const HostResult result = host_.read(file.id, file.buffer.all(), got);
    if (result.failed()) raiseHostFailure(FileOperation::read, result, file.device, step);
    file.validCount = got;
    file.position = 0;
    file.dataEnd = got;
    if (!file.device) {
      // On a device 1Ah is data.
      if (const void* stop = std::memchr(file.buffer.data(), endOfData, got); stop != nullptr) {
        file.dataEnd = static_cast<std::size_t>(static_cast<const std::uint8_t*>(stop) - file.buffer.data());
      }
    }
    if (file.dataEnd == 0) {
      file.dataMayRemain = false;
      return {};
    }
  }
  return {reinterpret_cast<const char*>(file.buffer.data()) + file.position, file.dataEnd - file.position};
}

std::optional<std::uint8_t> FileChannels::readByteFrom(TextFile& file, Step step) {
  const std::string_view data = dataOf(file, step);
  if (data.empty()) return std::nullopt;
  ++file.position;
  return text::byteAt(data, 0);
}

bool FileChannels::isAtEndOfFile(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::endOfFileTest);
  TextFile& file = *found->second;
  if (file.writing) raiseRunError(ErrorNumber::badFileMode, Step::endOfFileTest);
  if (!readByteFrom(file, Step::endOfFileTest)) return true;
  --file.position;
  return false;
}

void FileChannels::selectInputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  if (file.writing) raiseRunError(ErrorNumber::inputPastEndOfFile, Step::selectChannel);
  current_ = &file;
}

std::string_view FileChannels::bufferedData() {
  if (current_ == nullptr || current_->writing) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::readField);
  return dataOf(*current_, Step::readField);
}

void FileChannels::consumeBuffered(std::size_t count) {
  assert(current_ != nullptr && current_->position + count <= current_->dataEnd && "only bytes bufferedData gave");
  current_->position += count;
}

std::string FileChannels::readLine() {
  if (current_ == nullptr || current_->writing) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::readLine);
  TextFile& file = *current_;
  if (dataOf(file, Step::readLine).empty()) {
    endStatement();
    raiseRunError(ErrorNumber::inputPastEndOfFile, Step::readLine);
  }
  GatheredText line(Step::readLine);
  for (std::string_view data = dataOf(file, Step::readLine); !data.empty(); data = dataOf(file, Step::readLine)) {
    // A run of plain bytes goes into the line at once.
    if (const std::size_t plain = lineSpecials.spanOutside(data); plain != 0) {
      line.append(data.substr(0, plain));
      file.position += plain;
      continue;
    }
    const std::uint8_t byte = text::byteAt(data, 0);
    ++file.position;
    if (byte == carriageReturn) {
      file.sawCarriageReturn = true;
      if (const auto after = readByteFrom(file, Step::readLine); after && *after != lineFeed) --file.position;
      break;
    }
    if (byte == lineFeed) takeLineFeeds(file, line);
    // A zero byte is dropped, and so is a run of them: each would be.
    if (byte == 0) file.position += text::zeroRunLength(data.substr(1));
  }
  endStatement();
  return line.take();
}

// A lone LF belongs to the line, with the LFs after it and one CR straight
// behind them; the byte after them starts the next round.
void FileChannels::takeLineFeeds(TextFile& file, GatheredText& line) {
  auto next = [&] { return readByteFrom(file, Step::readLine); };
  file.sawLineFeed = true;
  line.push(static_cast<char>(lineFeed));
  std::optional<std::uint8_t> after = next();
  while (after && *after == lineFeed) {
    line.push(static_cast<char>(lineFeed));
    after = next();
  }
  if (after && *after == carriageReturn) {
    file.sawCarriageReturn = true;
    line.push(static_cast<char>(carriageReturn));
    after = next();
  }
  if (after) --file.position;
}

void FileChannels::requireDosLineEnds(std::int16_t channel) {
  const TextFile& file = fileOnChannel(channel);
  if (file.sawLineFeed && !file.sawCarriageReturn) {
    raiseRunError(ErrorNumber::badFileMode, Step::readLine, "lines end with LF alone; save it with CR LF line ends");
  }
}

std::optional<std::uint64_t> FileChannels::bytesAfterEndOfData(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  assert(!file.writing && !file.dataMayRemain && "only once the data has been read to its end");
  // A 1Ah ended the data where the bytes in the buffer go on past it.
  if (file.device || file.dataEnd == file.validCount) return 0;
  std::uint64_t count = file.validCount - file.dataEnd - 1;
  for (;;) {
    std::size_t got = 0;
    if (host_.read(file.id, file.buffer.all(), got).failed()) return std::nullopt;
    if (got == 0) break;
    count += got;
  }
  return count;
}

void FileChannels::selectOutputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  if (!file.writing) raiseRunError(ErrorNumber::badFileMode, Step::selectChannel);
  current_ = &file;
}

void FileChannels::writeToHost(TextFile& file, std::span<const std::uint8_t> bytes) {
  if (file.refused) return;  // the new content is lost already
  std::size_t written = 0;
  const HostResult result = host_.write(file.id, bytes, written);
  if (result.failed()) file.refused = RefusedWrite{result, file.handedOut + written};
  file.handedOut += bytes.size();
  file.checksum.add({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

void FileChannels::raiseRefusalOnceMet(TextFile& file) {
  if (!file.refused || !file.refused->metBy(file.classic)) return;
  const HostResult refusal = file.refused->result;
  const bool device = file.device;
  rewrites_.abandonRewrite(file.id);
  current_ = nullptr;
  files_.erase(file.channel);
  raiseHostFailure(FileOperation::write, refusal, device, Step::writeItem);
}

void FileChannels::writeOut(TextFile& file) {
  if (file.position == 0) return;
  writeToHost(file, std::span(file.buffer.data(), file.position));
  file.position = 0;
}

void FileChannels::writeText(std::string_view text) {
  if (current_ == nullptr) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::writeItem);
  if (!current_->writing) raiseRunError(ErrorNumber::badFileMode, Step::writeItem);
  TextFile& file = *current_;
  file.classic.give(text.size());
  writeIntoBuffer(file, text);
  raiseRefusalOnceMet(file);
}

void FileChannels::writeIntoBuffer(TextFile& file, std::string_view text) {
  while (!text.empty()) {
    if (file.position == file.buffer.size()) {
      // A full buffer waits for the next byte; a remainder of a whole buffer
      // or more then goes to the disk in one write.
      writeOut(file);
      if (!file.device && text.size() >= file.buffer.size()) {
        writeToHost(file, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return;
      }
    }
    const std::size_t room = std::min(text.size(), file.buffer.size() - file.position);
    std::memcpy(file.buffer.data() + file.position, text.data(), room);
    file.position += room;
    text.remove_prefix(room);
  }
}

void FileChannels::writeTextLine(std::string_view text) {
  writeText(text);
  writeText("\r\n");
  endStatement();
}

HostResult FileChannels::closeFile(TextFile& file, FileOperation& operation, Step& step) {
  operation = FileOperation::close;
  step = Step::closeFiles;
  if (!file.writing) return host_.close(file.id);
  writeOut(file);
  if (file.refused) {
    // A refusal that the classic writes would have met during an item is
    // reported as that item's.
    rewrites_.abandonRewrite(file.id);
    operation = FileOperation::write;
    if (file.refused->metBy(file.classic)) step = Step::writeItem;
    return file.refused->result;
  }
  platform::OpenedFile opened;
  opened.id = file.id;
  opened.isPrepared = file.prepared;
  return rewrites_.rewriteWritten(opened, file.checksum.size(), file.checksum.value());
}

void FileChannels::closeAllFiles() {
  current_ = nullptr;
  while (!files_.empty()) {
    const std::unique_ptr<TextFile> file = std::move(files_.extract(files_.begin()).mapped());
    FileOperation operation = FileOperation::close;
    Step step = Step::closeFiles;
    const HostResult result = closeFile(*file, operation, step);
    if (result.failed()) raiseHostFailure(operation, result, file->device, step);
  }
}

// After a failure the run has already said why it ended.
void FileChannels::closeAllFilesAfterFailure() noexcept { abandonEveryFile(); }

}  // namespace vexaro::textfile
