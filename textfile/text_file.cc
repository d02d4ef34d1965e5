// SPDX-License-Identifier: MIT
#include "textfile/text_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "runerror/run_error.h"
#include "text/checksum.h"
#include "text/bytes.h"
#include "textfile/classic_writes.h"
#include "textfile/device_names.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"
#include "textfile/line_reader.h"

namespace vexaro::textfile {

using runerror::ErrorNumber;
using runerror::raiseRunError;
using runerror::Step;
using platform::HostError;
using platform::HostResult;

namespace {

// Channels above this are refused before anything else is looked at, while zero and negative ones
// are refused only after the name has been resolved.
constexpr std::int16_t highestChannel = 255;

}  // namespace

// One open channel. A file being read works through `input` and `lines`, and its `buffer` is moved
// away when it is adopted. A file being written uses `buffer`, `position`, `classic` and the
// totals, and never has an `input`.
struct FileChannels::TextFile {
  std::int16_t channel = 0;
  bool writing = false;
  bool device = false;
  platform::FileId id = -1;
  // The buffer of a file being written; a file being read gives it to its input.
  FileBuffer buffer;
  std::size_t position = 0;  // the bytes in the buffer that wait to be written
  std::optional<BufferedInput> input;  // of a file being read
  LineReader lines;
  platform::HostName hostName;  // "KYBD:" and the like for a device
  // Told the size of each item written, so that a refusal by the host can be reported at the item
  // where these writes would have met it, not where the real, differently grouped write did.
  ClassicWrites classic{bufferBytes, true};
  std::uint64_t handedOut = 0;  // bytes given to the host
  text::Checksum checksum;      // of the bytes given to the host
  bool prepared = false;        // its new content waits in a prepared file
  // Once set it stays set: later bytes are dropped, and the file can only be abandoned.
  std::optional<RefusedWrite> refused;
};

// The destructor still calls the host and the rewrites to let go of open files, so both must
// outlive this object.
FileChannels::FileChannels(platform::FileHost& host, Rewrites& rewrites) : host_(host), rewrites_(rewrites) {}

FileChannels::~FileChannels() { abandonEveryFile(); }

// Files being written lose their new content and keep the old. A failed close of a file being read
// is ignored, as nothing can be raised from here. `current_` is cleared first because it points
// into the files about to be destroyed.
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

// The order of the checks decides which error a call with several mistakes raises. Channel 300
// with a bad mode reports the channel, but channel 0 with a name that cannot be located reports
// the name.
void FileChannels::openTextFile(std::string_view mode, std::int16_t channel, std::string_view name,
                                text::NameKind kind) {
  if (channel > highestChannel) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile);
  // Only the first letter counts, in either case, so "output" means 'O'. An empty mode becomes a
  // zero byte and is refused as a bad mode.
  const char modeByte = mode.empty() ? '\0' : text::upperCaseByte(mode.front());
  // Random, append and binary access exist in the file layer's design but the
  // event never uses them, so they are refused like an unknown mode.
  if (modeByte != 'I' && modeByte != 'O') raiseRunError(ErrorNumber::badFileMode, Step::openFile);
  const bool writing = modeByte == 'O';
  if (name.empty()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile, "no file name given");
  // Set before the name is resolved so that a failure on the way has a name to report. It is then
  // sharpened to the device name or the full host path.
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
    // A name without parts, or one ending in "..", leaves the leaf empty, as it has no file name
    // of its own.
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

  // `hostName` is moved into the file only on the next line, since opening still needs it. The
  // file enters `files_` last, so a failed open leaves the channel free.
  const platform::OpenedFile opened = device ? openDevice(*device, writing) : openDiskFile(hostName, leaf, writing);
  file->hostName = device ? platform::HostName{*device + ":"} : std::move(hostName);
  if (device) nameOfLastOpen_ = *device;
  adopt(*file, opened);
  files_[channel] = std::move(file);
}

// Takes over what the host opened. The buffer must be fitted before it is moved into the input,
// because afterwards this file no longer owns it.
void FileChannels::adopt(TextFile& file, const platform::OpenedFile& opened) {
  file.id = opened.id;
  file.device = opened.isCharacterDevice;
  file.prepared = opened.isPrepared;
  file.buffer.fitTo(opened);
  // A character device passes every byte at once.
  if (file.device) file.classic = ClassicWrites(1, false);
  if (!file.writing) file.input.emplace(host_, file.id, std::move(file.buffer), file.device);
}

// PIPE is turned away first because it is a name deviceNameOf can return without there being a
// known device for it, which would break the assertion below.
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
  // Set here whatever the host reported, so that adopt treats the file as a device.
  opened.isCharacterDevice = true;
  return opened;
}

// The same file may be open on several channels as long as all of them read. With channels 1 and 2
// reading it, a third may read it too, but opening it for writing is refused, as is reading a file
// that is being written.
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

// Raises at Step::selectChannel whoever calls it. isAtEndOfFile does its own lookup so that its
// error carries the end-of-file step.
FileChannels::TextFile& FileChannels::fileOnChannel(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::selectChannel);
  return *found->second;
}

bool FileChannels::isAtEndOfFile(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::endOfFileTest);
  TextFile& file = *found->second;
  if (file.writing) raiseRunError(ErrorNumber::badFileMode, Step::endOfFileTest);
  return file.input->atEnd(Step::endOfFileTest);
}

void FileChannels::selectInputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  // Choosing a file being written for input counts as reading past its end, whereas choosing a
  // file being read for output is a bad file mode.
  if (file.writing) raiseRunError(ErrorNumber::inputPastEndOfFile, Step::selectChannel);
  current_ = &file;
}

BufferedInput& FileChannels::readingInput(Step step) {
  if (current_ == nullptr || current_->writing) raiseRunError(ErrorNumber::badFileNameOrNumber, step);
  return *current_->input;
}

std::string FileChannels::readLine() {
  BufferedInput& input = readingInput(Step::readLine);
  // The end is tested before a line is taken, and the statement is ended before raising, so a
  // failed read leaves the channel selection in the same state as a successful one.
  if (input.atEnd(Step::readLine)) {
    endStatement();
    raiseRunError(ErrorNumber::inputPastEndOfFile, Step::readLine);
  }
  std::string line = current_->lines.next(input);
  endStatement();
  return line;
}

// Judges by what the line reader has seen so far, so it is of use only after lines have been read
// from the channel.
void FileChannels::requireDosLineEnds(std::int16_t channel) {
  const TextFile& file = fileOnChannel(channel);
  if (file.lines.sawLineFeedsOnly()) {
    raiseRunError(ErrorNumber::badFileMode, Step::readLine, "lines end with LF alone; save it with CR LF line ends");
  }
}

std::optional<std::uint64_t> FileChannels::bytesAfterEndOfData(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  assert(!file.writing && "only a file being read");
  return file.input->bytesAfterEndOfData();
}

void FileChannels::selectOutputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  if (!file.writing) raiseRunError(ErrorNumber::badFileMode, Step::selectChannel);
  current_ = &file;
}

// Passes bytes on and keeps the totals that rewriteWritten needs at the end. A refusal is only
// noted here, not raised, because the item it belongs to is decided later.
void FileChannels::writeToHost(TextFile& file, std::span<const std::uint8_t> bytes) {
  if (file.refused) return;  // the new content is lost already
  std::size_t written = 0;
  const HostResult result = host_.write(file.id, bytes, written);
  // The place of the refusal counts from the start of the file: with 512 bytes handed out before
  // and 100 of this write accepted, it is 612. It must be worked out before `handedOut` grows by
  // the whole write.
  if (result.failed()) file.refused = RefusedWrite{result, file.handedOut + written};
  file.handedOut += bytes.size();
  file.checksum.add({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// Raises a noted refusal once the classic writes would have reached it, and until then lets
// writing go on. The result and the device flag are copied first because erasing the channel
// destroys `file`.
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
  // Emptied even when the host refused the bytes: they are lost with the new content, and the
  // buffer can go on taking items until the refusal is raised.
  file.position = 0;
}

void FileChannels::writeText(std::string_view text) {
  if (current_ == nullptr) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::writeItem);
  if (!current_->writing) raiseRunError(ErrorNumber::badFileMode, Step::writeItem);
  TextFile& file = *current_;
  // The item is counted before the refusal is judged, so a refusal that falls within this item is
  // raised by this item and not by the next one.
  file.classic.give(text.size());
  writeIntoBuffer(file, text);
  raiseRefusalOnceMet(file);
}

// With a 512-byte buffer holding 500 bytes, a text of 1000 first fills the last 12. The full
// buffer is then written, and the other 988 bytes go straight to the host. A text of 500 would
// leave 488 bytes waiting in the emptied buffer instead.
void FileChannels::writeIntoBuffer(TextFile& file, std::string_view text) {
  while (!text.empty()) {
    if (file.position == file.buffer.size()) {
      // A full buffer waits for the next byte; a remainder of a whole buffer
      // or more then goes to the disk in one write.
      writeOut(file);
      // A device never takes this shortcut: its bytes go through the buffer, however long the text
      // is.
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

// The line end is an item of its own, so a refusal met by the text is raised before the line end
// is written.
void FileChannels::writeTextLine(std::string_view text) {
  writeText(text);
  writeText("\r\n");
  endStatement();
}

// Lets go of the file but leaves it to the caller to take it out of `files_`. `operation` and
// `step` tell the caller how to report a failed result.
HostResult FileChannels::closeFile(TextFile& file, FileOperation& operation, Step& step) {
  operation = FileOperation::close;
  step = Step::closeFiles;
  if (!file.writing) return host_.close(file.id);
  // The waiting bytes must go out before the refusal is looked at, since this last write may be
  // the one that is refused.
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
  // Size and checksum cover every byte given to the host, which holds here because a file with a
  // refused write has returned above.
  return rewrites_.rewriteWritten(opened, file.checksum.size(), file.checksum.value());
}

void FileChannels::closeAllFiles() {
  current_ = nullptr;
  while (!files_.empty()) {
    // Each file leaves the map before it is closed, so one whose close fails is not closed or
    // abandoned a second time. The files still in the map stay there for closeAllFilesAfterFailure
    // or the destructor to abandon.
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
