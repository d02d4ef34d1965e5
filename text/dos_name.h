// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexaro::text {

// What a name stands for, which decides how its last part may be found. A
// door file (VEXARO.SCO, VEXARO.DAT, VEXARO.QUE) is only ever the entry of
// its own name, letter case aside: no DOS host can hold an entry whose
// longer name cut to 8.3 is the door file's (Windows gives such an entry a
// "~1" short name of its own), so such an entry is another program's file
// (the sysop's vexaro.questions), never the door's. Any other name (the
// configuration file the sysop names, which is only read, and every
// directory on the way) may stand for such an entry.
enum class NameKind : std::uint8_t { anyFile, doorFile };

// A file name in the door's form, as the file layer made it from what it was
// given. Every host finds it by the same rules (below); how the host spells
// the path that results is the host's own business.
struct DosName {
  char drive = '\0';     // the capital drive letter the name gives; '\0' for none (the current drive)
  bool fromRoot = false;  // starts at the root of its drive; otherwise at the current directory
  // Each part in 8.3 form and in capitals. Only a relative name can hold
  // "..", and only in front: it climbs from the current directory.
  std::vector<std::string> parts;
  // How the last part may be found; the parts before it are directories.
  NameKind kind = NameKind::anyFile;

  // The kind of part `index`: the name's own for the last one, anyFile for
  // a directory on the way.
  NameKind kindOfPart(std::size_t index) const { return index + 1 == parts.size() ? kind : NameKind::anyFile; }

  // The name as DOS writes it: "C:\TMP\X", "..\X.DAT", "VEXARO.SCO", "\".
  std::string text() const;
};

// A byte that no DOS name can hold: a control byte or one of " + , : ; < = > [ ] |.
constexpr bool isBadNameByte(std::uint8_t byte) {
  if (byte < 0x20) return true;
  switch (byte) {
    case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool isNameSeparator(char byte) { return byte == '\\' || byte == '/'; }

// One part in 8.3 form, upper-cased: up to 8 name bytes, a ninth one starting
// the extension behind an inserted dot, extension bytes past the third
// dropped. False for a second dot.
//   abcdefghijklmn -> ABCDEFGH.IJK,  name.text -> NAME.TEX,  A.B.C -> false
bool shortenPart(std::string_view part, std::string& shortened);

// How well a host directory entry stands for a part of a DOS name, best first.
enum class EntryMatch : std::uint8_t { exact, letterCase, shortForm, none };

// Chooses, in one pass over a directory's entries in any order, the entry a
// part stands for: the best match, and among equally good ones the first in
// byte order. Nothing is copied but the candidate of each tier.
class EntryChooser {
 public:
  explicit EntryChooser(std::string_view part, NameKind kind = NameKind::anyFile);

  // How well `entry` stands for the part. exact: byte for byte; letterCase:
  // equal but for the case of a-z; shortForm: the entry's own 8.3 form is
  // the part, blanks that pad a name or an extension not counting (as DOS
  // compares names). An entry that could not be a DOS name (a control byte,
  // a separator, a leading dot) has no short form, and for a door file no
  // entry's short form counts:
  //   (door file VEXARO.QUE) vexaro.que -> letterCase,  vexaro.questions -> none
  EntryMatch matchOf(std::string_view entry) const;

  void consider(std::string_view entry);
  // An exact match has been seen: nothing later can beat it.
  bool hasExact() const { return best_[0].has_value(); }
  // The chosen entry; nothing when no entry matches.
  std::optional<std::string> chosen() const;

 private:
  std::string part_;
  std::string key_;  // the part as DOS compares names
  bool shortFormCounts_ = true;
  std::optional<std::string> best_[3];
};

}  // namespace vexaro::text
