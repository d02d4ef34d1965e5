#include "textfile/text_file.h"

#include <cassert>
#include <new>

#include "runerror/run_error.h"
#include "text/bytes.h"
#include "textfile/file_name.h"
#include "textfile/host_errors.h"

namespace vexaro::textfile {

using runerror::ErrorNumber;
using runerror::raiseRunError;
using runerror::Step;
using platform::HostError;

namespace {

constexpr std::uint8_t carriageReturn = 0x0D;
constexpr std::uint8_t lineFeed = 0x0A;
constexpr std::uint8_t endOfData = 0x1A;  // Ctrl-Z: nothing after it is data
constexpr std::size_t bufferBytes = 512;
constexpr std::int16_t highestChannel = 255;

struct DeviceName {
  std::string_view name;
  platform::Device device;
  bool canRead;
  bool canWrite;
};
constexpr DeviceName deviceNames[] = {
    {"KYBD", platform::Device::keyboard, true, false}, {"SCRN", platform::Device::screen, false, true},
    {"CONS", platform::Device::console, false, true},  {"COM1", platform::Device::com1, true, true},
    {"COM2", platform::Device::com2, true, true},      {"LPT1", platform::Device::lpt1, false, true},
    {"LPT2", platform::Device::lpt2, false, true},     {"LPT3", platform::Device::lpt3, false, true},
};

// "KYBD:", "com1:x" and the like name a device; so does "PIPE:".
std::optional<std::string> deviceNameOf(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return std::nullopt;
  std::string prefix = text::upperCase(name.substr(0, 4));
  if (prefix == "PIPE") return prefix;
  for (const DeviceName& device : deviceNames) {
    if (device.name == prefix) return prefix;
  }
  return std::nullopt;
}

}  // namespace

struct TextFiles::TextFile {
  std::int16_t channel = 0;
  bool writing = false;
  bool device = false;
  platform::FileId id = -1;
  std::vector<std::uint8_t> buffer;
  std::size_t validCount = 0;
  std::size_t position = 0;
  bool dataMayRemain = true;
  bool sawCarriageReturn = false;
  bool sawLineFeed = false;
  platform::HostName hostName;  // "KYBD:" and the like for a device
};

void GatheredText::push(char byte) {
  if (text_.size() >= maxGatheredBytes) raiseRunError(ErrorNumber::illegalFunctionCall, step_);
  text_.push_back(byte);
}

TextFiles::TextFiles(platform::Platform& host) : host_(host) {}

TextFiles::~TextFiles() {
  for (auto& [channel, file] : files_) {
    if (file->writing) {
      host_.abandonRewrite(file->id);
    } else {
      (void)host_.closeReading(file->id);
    }
  }
}

void TextFiles::openTextFile(std::string_view mode, std::int16_t channel, std::string_view name) {
  if (channel > highestChannel) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile);
  const char modeByte = mode.empty() ? '\0' : text::upperCaseByte(mode.front());
  // Random, append and binary access exist in the file layer's design but the
  // event never uses them, so they are refused like an unknown mode.
  if (modeByte != 'I' && modeByte != 'O') raiseRunError(ErrorNumber::badFileMode, Step::openFile);
  const bool writing = modeByte == 'O';
  if (name.empty()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile, "no file name given");
  subject_.assign(name);

  const std::optional<std::string> device = deviceNameOf(name);
  if (device) subject_ = *device;
  platform::HostName hostName;
  if (!device) {
    const HostError error = host_.locate(normaliseFileName(host_, name), hostName);
    if (error != HostError::none) {
      raiseHostFailure(runErrorFor(writing ? FileOperation::openForWriting : FileOperation::openForReading, error, false),
                       Step::openFile);
    }
    subject_ = hostName.path;
  }
  if (channel <= 0) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::openFile);
  if (files_.count(channel) != 0) raiseRunError(ErrorNumber::fileAlreadyOpen, Step::openFile);

  std::unique_ptr<TextFile> file;
  try {
    file = std::make_unique<TextFile>();
    file->buffer.resize(bufferBytes);
  } catch (const std::bad_alloc&) {
    raiseRunError(ErrorNumber::outOfMemory, Step::openFile);
  }
  file->channel = channel;
  file->writing = writing;

  const platform::OpenedFile opened = device ? openDevice(*device, writing) : openDiskFile(hostName, writing);
  file->hostName = device ? platform::HostName{*device + ":"} : std::move(hostName);
  if (device) subject_ = *device;
  file->id = opened.id;
  file->device = opened.isCharacterDevice;
  // A character device passes every byte at once.
  if (file->device) file->buffer.resize(1);
  files_[channel] = std::move(file);
}

platform::OpenedFile TextFiles::openDevice(const std::string& device, bool writing) {
  if (device == "PIPE") raiseRunError(ErrorNumber::featureRemoved, Step::openFile, "pipes are not supported");
  platform::OpenedFile opened;
  for (const DeviceName& known : deviceNames) {
    if (known.name != device) continue;
    if (writing ? !known.canWrite : !known.canRead) {
      raiseRunError(ErrorNumber::badFileMode, Step::openFile,
                    writing ? "this device cannot be written" : "this device cannot be read");
    }
    const HostError error = host_.openDevice(known.device, writing, opened);
    if (error != HostError::none) {
      raiseHostFailure(runErrorFor(writing ? FileOperation::openForWriting : FileOperation::openForReading, error, true),
                       Step::openFile);
    }
  }
  opened.isCharacterDevice = true;
  return opened;
}

platform::OpenedFile TextFiles::openDiskFile(const platform::HostName& hostName, bool writing) {
  for (const auto& entry : files_) {
    const TextFile& other = *entry.second;
    if (other.hostName == hostName && (writing || other.writing)) {
      raiseRunError(ErrorNumber::fileAlreadyOpen, Step::openFile);
    }
  }
  platform::OpenedFile opened;
  const HostError error = writing ? host_.openForRewrite(hostName, opened) : host_.openForReading(hostName, opened);
  if (error != HostError::none) {
    raiseHostFailure(runErrorFor(writing ? FileOperation::openForWriting : FileOperation::openForReading, error, false),
          Step::openFile);
  }
  return opened;
}

TextFiles::TextFile& TextFiles::fileOnChannel(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::selectChannel);
  return *found->second;
}

std::optional<std::uint8_t> TextFiles::readByteFrom(TextFile& file, Step step) {
  if (!file.dataMayRemain) return std::nullopt;
  if (file.position == file.validCount) {
    std::size_t got = 0;
    const HostError error = host_.read(file.id, file.buffer, got);
    if (error != HostError::none) raiseHostFailure(runErrorFor(FileOperation::read, error, file.device), step);
    if (got == 0) {
      file.dataMayRemain = false;
      return std::nullopt;
    }
    file.validCount = got;
    file.position = 0;
  }
  const std::uint8_t byte = file.buffer[file.position++];
  if (byte == endOfData && !file.device) {
    --file.position;
    file.dataMayRemain = false;
    return std::nullopt;
  }
  return byte;
}

bool TextFiles::isAtEndOfFile(std::int16_t channel) {
  const auto found = files_.find(channel);
  if (found == files_.end()) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::endOfFileTest);
  TextFile& file = *found->second;
  if (file.writing) raiseRunError(ErrorNumber::badFileMode, Step::endOfFileTest);
  if (!readByteFrom(file, Step::endOfFileTest)) return true;
  --file.position;
  return false;
}

void TextFiles::selectInputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  if (file.writing) raiseRunError(ErrorNumber::inputPastEndOfFile, Step::selectChannel);
  current_ = &file;
}

std::optional<std::uint8_t> TextFiles::readByte() {
  if (current_ == nullptr || current_->writing) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::readField);
  return readByteFrom(*current_, Step::readField);
}

void TextFiles::unreadByte() {
  assert(current_ != nullptr && current_->position > 0 && "only the byte readByte has just returned");
  --current_->position;
}

std::string TextFiles::readLine() {
  if (current_ == nullptr || current_->writing) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::readLine);
  TextFile& file = *current_;
  auto next = [&] { return readByteFrom(file, Step::readLine); };

  std::optional<std::uint8_t> byte = next();
  if (!byte) {
    endStatement();
    raiseRunError(ErrorNumber::inputPastEndOfFile, Step::readLine);
  }
  GatheredText line(Step::readLine);
  while (byte) {
    if (*byte == carriageReturn) {
      file.sawCarriageReturn = true;
      if (const auto after = next(); after && *after != lineFeed) --file.position;
      break;
    }
    if (*byte == lineFeed) {
      // A lone LF belongs to the line, with the LFs after it and one CR
      // straight behind them.
      file.sawLineFeed = true;
      line.push(static_cast<char>(lineFeed));
      byte = next();
      while (byte && *byte == lineFeed) {
        line.push(static_cast<char>(lineFeed));
        byte = next();
      }
      if (byte && *byte == carriageReturn) {
        file.sawCarriageReturn = true;
        line.push(static_cast<char>(carriageReturn));
        byte = next();
      }
      continue;
    }
    if (*byte != 0) line.push(static_cast<char>(*byte));
    byte = next();
  }
  endStatement();
  return line.take();
}

void TextFiles::requireDosLineEnds(std::int16_t channel) {
  const TextFile& file = fileOnChannel(channel);
  if (file.sawLineFeed && !file.sawCarriageReturn) {
    raiseRunError(ErrorNumber::badFileMode, Step::readLine, "lines end with LF alone; save it with CR LF line ends");
  }
}

void TextFiles::selectOutputChannel(std::int16_t channel) {
  TextFile& file = fileOnChannel(channel);
  if (!file.writing) raiseRunError(ErrorNumber::badFileMode, Step::selectChannel);
  current_ = &file;
}

void TextFiles::raiseHostFailure(ErrorNumber number, Step step) {
  raiseRunError(number, step, host_.lastFailureText());
}

void TextFiles::failWrite(TextFile& file, HostError error) {
  const ErrorNumber number = runErrorFor(FileOperation::write, error, file.device);
  const std::string_view reason = host_.lastFailureText();
  host_.abandonRewrite(file.id);
  current_ = nullptr;
  files_.erase(file.channel);
  raiseRunError(number, Step::writeItem, reason);
}

void TextFiles::writeOut(TextFile& file) {
  if (file.position == 0) return;
  const HostError error = host_.write(file.id, std::span(file.buffer.data(), file.position));
  if (error != HostError::none) failWrite(file, error);
  file.position = 0;
}

void TextFiles::writeDirectly(TextFile& file, std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const HostError error = host_.write(file.id, std::span(data, bytes.size()));
  if (error != HostError::none) failWrite(file, error);
}

void TextFiles::writeText(std::string_view text) {
  if (current_ == nullptr) raiseRunError(ErrorNumber::badFileNameOrNumber, Step::writeItem);
  if (!current_->writing) raiseRunError(ErrorNumber::badFileMode, Step::writeItem);
  TextFile& file = *current_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (file.position == file.buffer.size()) {
      // A full buffer waits for the next byte; a remainder of a whole buffer
      // or more then goes to the disk in one write.
      writeOut(file);
      if (!file.device && text.size() - i >= file.buffer.size()) {
        writeDirectly(file, text.substr(i));
        return;
      }
    }
    file.buffer[file.position++] = static_cast<std::uint8_t>(text[i]);
  }
}

void TextFiles::writeTextLine(std::string_view text) {
  writeText(text);
  writeText("\r\n");
  endStatement();
}

HostError TextFiles::closeFile(TextFile& file, bool& finalFlushFailed) {
  finalFlushFailed = false;
  if (!file.writing) return host_.closeReading(file.id);
  if (file.position > 0) {
    const HostError error = host_.write(file.id, std::span(file.buffer.data(), file.position));
    if (error != HostError::none) {
      host_.abandonRewrite(file.id);
      finalFlushFailed = true;
      return error;
    }
  }
  return host_.commitRewrite(file.id);
}

void TextFiles::closeEveryFile(bool raiseErrors) {
  current_ = nullptr;
  while (!files_.empty()) {
    const std::unique_ptr<TextFile> file = std::move(files_.extract(files_.begin()).mapped());
    bool finalFlushFailed = false;
    const HostError error = closeFile(*file, finalFlushFailed);
    if (error != HostError::none && raiseErrors) {
      raiseHostFailure(runErrorFor(finalFlushFailed ? FileOperation::write : FileOperation::close, error, file->device),
                       Step::closeFiles);
    }
  }
}

void TextFiles::closeAllFiles() { closeEveryFile(true); }

// After a failure the run has already said why it ended.
void TextFiles::closeAllFilesAfterFailure() noexcept { closeEveryFile(false); }

}  // namespace vexaro::textfile
