// SPDX-License-Identifier: MIT
#include "textfile/file_name.h"

#include <algorithm>

#include "runerror/run_error.h"
#include "text/bytes.h"

namespace vexaro::textfile {

using runerror::ErrorNumber;
using runerror::Step;

namespace {

// The longest full name the door's file layer accepts.
constexpr std::size_t maxFullNameBytes = 129;

[[noreturn]] void badFileName() {
  runerror::raiseRunError(ErrorNumber::badFileName, Step::openFile, "not a name DOS can hold");
}

// One part of the name between separators: "." and empty parts go, ".."
// takes back the part before it (or climbs from the current directory, but
// never above the root), and every other part is shortened to 8.3.
void addPart(text::DosName& dosName, std::string_view part) {
  std::vector<std::string>& parts = dosName.parts;
  if (part.empty() || part == ".") return;
  if (part == "..") {
    if (!parts.empty() && parts.back() != "..") {
      parts.pop_back();
    } else if (dosName.fromRoot) {
      badFileName();
    } else {
      parts.emplace_back("..");  // climbs from the host's current directory
    }
    return;
  }
  if (part.front() == '.') badFileName();
  std::string shortened;
  if (!text::shortenPart(part, shortened)) badFileName();
  parts.push_back(std::move(shortened));
}

}  // namespace

text::DosName normaliseFileName(platform::FileHost& host, std::string_view name) {
  text::DosName dosName;
  if (name.size() >= 2 && name[1] == ':') {
    dosName.drive = text::upperCaseByte(name[0]);
    if (!host.hasDrive(dosName.drive)) {
      runerror::raiseRunError(ErrorNumber::deviceUnavailable, Step::openFile, "no such drive");
    }
    name.remove_prefix(2);
  }
  dosName.fromRoot = !name.empty() && text::isNameSeparator(name.front());

  if (std::any_of(name.begin(), name.end(), [](char byte) { return text::isBadNameByte(static_cast<std::uint8_t>(byte)); })) {
    badFileName();
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !text::isNameSeparator(name[end])) ++end;
    addPart(dosName, name.substr(start, end - start));
    start = end + 1;
  }

  const std::vector<std::string>& parts = dosName.parts;
  if (!parts.empty() && parts.back() != ".." && parts.back().find_first_of("*?") != std::string::npos) badFileName();
  std::size_t ownBytes = 2;  // "C:", then "\" and the text of each part the name gives
  for (const std::string& part : parts) {
    if (part != "..") ownBytes += 1 + part.size();
  }
  if (ownBytes > maxFullNameBytes) badFileName();
  return dosName;
}

}  // namespace vexaro::textfile
