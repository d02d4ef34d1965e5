#include "platform/faulty_platform.h"

namespace vexaro::platform {

bool FaultyPlatform::failsNow(Operation operation) {
  return operation == operation_ && ++calls_ == failingCall_;
}

HostError FaultyPlatform::currentDirectory(std::string& path) {
  return failsNow(Operation::currentDirectory) ? error_ : inner_.currentDirectory(path);
}

HostError FaultyPlatform::listDirectory(const std::string& path, std::vector<std::string>& names) {
  return failsNow(Operation::listDirectory) ? error_ : inner_.listDirectory(path, names);
}

HostError FaultyPlatform::openForReading(const std::string& path, OpenedFile& file) {
  return failsNow(Operation::openForReading) ? error_ : inner_.openForReading(path, file);
}

HostError FaultyPlatform::openForRewrite(const std::string& path, OpenedFile& file) {
  return failsNow(Operation::openForRewrite) ? error_ : inner_.openForRewrite(path, file);
}

HostError FaultyPlatform::read(FileId file, std::span<std::uint8_t> into, std::size_t& got) {
  if (failsNow(Operation::read)) {
    got = 0;
    return error_;
  }
  return inner_.read(file, into, got);
}

HostError FaultyPlatform::write(FileId file, std::span<const std::uint8_t> bytes) {
  return failsNow(Operation::write) ? error_ : inner_.write(file, bytes);
}

HostError FaultyPlatform::closeReading(FileId file) {
  if (failsNow(Operation::closeReading)) {
    (void)inner_.closeReading(file);  // a refused close still leaves the file closed
    return error_;
  }
  return inner_.closeReading(file);
}

HostError FaultyPlatform::commitRewrite(FileId file) {
  if (failsNow(Operation::commitRewrite)) {
    inner_.abandonRewrite(file);  // a failed commit keeps the old content
    return error_;
  }
  return inner_.commitRewrite(file);
}

}  // namespace vexaro::platform
