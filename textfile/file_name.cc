#include "textfile/file_name.h"

#include <algorithm>
#include <optional>

#include "runerror/run_error.h"
#include "text/bytes.h"

namespace vexaro::textfile {

using runerror::ErrorNumber;

namespace {

// The longest full name the door's file layer accepts.
constexpr std::size_t maxFullNameBytes = 129;

[[noreturn]] void badFileName() { runerror::raiseRunError(ErrorNumber::badFileName, runerror::Step::openFile); }

constexpr bool isBadNameByte(std::uint8_t byte) {
  if (byte < 0x20) return true;
  switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool isSeparator(char byte) { return byte == '\\' || byte == '/'; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return text::upperCaseByte(x) == text::upperCaseByte(y);
         });
}

// An 8.3 name compared as the door's system compares names: blanks that pad
// the name or the extension carry no meaning.
std::string matchKey(std::string_view shortName) {
  const std::size_t dot = shortName.find('.');
  auto trimmed = [](std::string_view part) {
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    return std::string(part);
  };
  std::string key = trimmed(shortName.substr(0, dot));
  if (dot != std::string_view::npos) {
    const std::string extension = trimmed(shortName.substr(dot + 1));
    if (!extension.empty()) key += "." + extension;
  }
  return key;
}

std::optional<std::string> shortFormOf(std::string_view entry) {
  if (entry.empty() || entry.front() == '.') return std::nullopt;
  for (char byte : entry) {
    if (isBadNameByte(static_cast<std::uint8_t>(byte)) || isSeparator(byte)) return std::nullopt;
  }
  std::string shortened;
  if (!shortenPart(entry, shortened)) return std::nullopt;
  return matchKey(shortened);
}

std::string findInDirectory(platform::Platform& host, const std::string& directory, const std::string& part) {
  std::vector<std::string> entries;
  if (host.listDirectory(directory, entries) != platform::HostError::none) return part;
  for (const std::string& entry : entries) {
    if (entry == part) return entry;
  }
  for (const std::string& entry : entries) {
    if (equalIgnoringCase(entry, part)) return entry;
  }
  const std::string key = matchKey(part);
  for (const std::string& entry : entries) {
    if (shortFormOf(entry) == key) return entry;
  }
  return part;
}

}  // namespace

std::string FullName::text() const {
  std::string full = "C:";
  for (const Part& part : parts) full += "\\" + part.text;
  if (parts.empty()) full += "\\";
  return full;
}

bool shortenPart(std::string_view part, std::string& shortened) {
  std::string name;
  std::string extension;
  bool inExtension = false;
  for (char byte : part) {
    const char upper = text::upperCaseByte(byte);
    if (upper == '.') {
      if (inExtension) return false;
      inExtension = true;
    } else if (!inExtension && name.size() < 8) {
      name.push_back(upper);
    } else if (!inExtension) {
      inExtension = true;
      extension.push_back(upper);
    } else if (extension.size() < 3) {
      extension.push_back(upper);
    }
  }
  shortened = extension.empty() ? name : name + "." + extension;
  return true;
}

FullName normaliseFileName(platform::Platform& host, std::string_view name) {
  if (name.size() >= 2 && name[1] == ':') {
    if (text::upperCaseByte(name[0]) != 'C') {
      runerror::raiseRunError(ErrorNumber::deviceUnavailable, runerror::Step::openFile);
    }
    name.remove_prefix(2);
  }

  FullName full;
  if (name.empty() || !isSeparator(name.front())) {
    std::string directory;
    if (host.currentDirectory(directory) != platform::HostError::none) {
      runerror::raiseRunError(ErrorNumber::deviceUnavailable, runerror::Step::openFile);
    }
    std::size_t start = 0;
    while (start < directory.size()) {
      const std::size_t end = std::min(directory.find('/', start), directory.size());
      if (end > start) full.parts.push_back({directory.substr(start, end - start), true});
      start = end + 1;
    }
  }

  for (char byte : name) {
    if (isBadNameByte(static_cast<std::uint8_t>(byte))) badFileName();
  }

  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !isSeparator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (full.parts.empty()) badFileName();
      full.parts.pop_back();
      continue;
    }
    if (part.front() == '.') badFileName();
    std::string shortened;
    if (!shortenPart(part, shortened)) badFileName();
    full.parts.push_back({shortened, false});
  }

  if (!full.parts.empty() && !full.parts.back().fromHost &&
      full.parts.back().text.find_first_of("*?") != std::string::npos) {
    badFileName();
  }
  std::size_t ownBytes = 2;  // "C:", then "\" and the text of each part
  for (const FullName::Part& part : full.parts) {
    if (!part.fromHost) ownBytes += 1 + part.text.size();
  }
  if (ownBytes > maxFullNameBytes) badFileName();
  return full;
}

std::string hostPathOf(platform::Platform& host, const FullName& name) {
  std::string path;
  for (const FullName::Part& part : name.parts) {
    const std::string found = part.fromHost ? part.text : findInDirectory(host, path.empty() ? "/" : path, part.text);
    path += "/" + found;
  }
  return path.empty() ? "/" : path;
}

}  // namespace vexaro::textfile
