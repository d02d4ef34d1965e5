// SPDX-License-Identifier: MIT
#include "text/dos_name.h"

#include <algorithm>

#include "text/bytes.h"

namespace vexaro::text {
namespace {

// Matches host directory entries to the parts of a DOS name. Each entry offered to the chooser is
// graded from exact to none, and the best candidate of each grade is kept until the choice is
// asked for. Short forms are compared through a key without padding blanks, made once for the part
// and anew for each entry that gets that far.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperCaseByte(x) == upperCaseByte(y); });
}

std::string_view trimmedOfPadding(std::string_view part) {
  while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
  return part;
}

// An 8.3 name as DOS compares it: blanks that pad the name or the extension
// carry no meaning, and an extension of blanks is none.
std::string comparisonKey(std::string_view shortName) {
  // With no dot, the position is npos and the whole name is taken; "AB .  " and "AB" both give the
  // key "AB".
  const std::size_t dot = shortName.find('.');
  std::string key(trimmedOfPadding(shortName.substr(0, dot)));
  if (dot != std::string_view::npos) {
    const std::string_view extension = trimmedOfPadding(shortName.substr(dot + 1));
    if (!extension.empty()) key.append(".").append(extension);
  }
  return key;
}

bool hasShortForm(std::string_view entry) {
  if (entry.empty() || entry.front() == '.') return false;
  return std::none_of(entry.begin(), entry.end(), [](char byte) {
    return isBadNameByte(static_cast<std::uint8_t>(byte)) || isNameSeparator(byte);
  });
}

}  // namespace

std::string DosName::text() const {
  std::string full;
  if (drive != '\0') full.append(1, drive).append(":");
  if (fromRoot) full.append("\\");
  for (std::size_t index = 0; index < parts.size(); ++index) {
    if (index > 0) full.append("\\");
    full.append(parts[index]);
  }
  return full;
}

bool shortenPart(std::string_view part, std::string& shortened) {
  std::string name;
  std::string extension;
  bool inExtension = false;
  for (char byte : part) {
    const char upper = upperCaseByte(byte);
    if (upper == '.') {
      // The dot implied by a ninth name byte counts too, so "abcdefghi.txt" fails here;
      // `shortened` is then left as it was.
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

EntryChooser::EntryChooser(std::string_view part, NameKind kind)
    : part_(part), key_(comparisonKey(part)), shortFormCounts_(kind == NameKind::anyFile) {}

EntryMatch EntryChooser::matchOf(std::string_view entry) const {
  if (entry == part_) return EntryMatch::exact;
  if (equalIgnoringCase(entry, part_)) return EntryMatch::letterCase;
  std::string shortened;
  // The key keeps the part's letter case while shortenPart gives capitals, so a part must come in
  // capitals to match here.
  if (shortFormCounts_ && hasShortForm(entry) && shortenPart(entry, shortened) && comparisonKey(shortened) == key_) {
    return EntryMatch::shortForm;
  }
  return EntryMatch::none;
}

void EntryChooser::consider(std::string_view entry) {
  const EntryMatch match = matchOf(entry);
  // Must come before the indexing: the grade is the index into best_, and none would be one past
  // its end.
  if (match == EntryMatch::none) return;
  std::optional<std::string>& best = best_[static_cast<std::size_t>(match)];
  // Keeping the lowest in byte order makes the choice independent of the order in which the host
  // lists entries.
  if (!best || entry < *best) best = std::string(entry);
}

std::optional<std::string> EntryChooser::chosen() const {
  for (const std::optional<std::string>& best : best_) {
    if (best) return best;
  }
  return std::nullopt;
}

}  // namespace vexaro::text
