#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vexaro::textfile {

// A file name made into the door's full form: drive C, a directory path and
// an 8.3 last part, all in capitals. The parts that come from the host's own
// current directory are kept as the host spells them.
struct FullName {
  struct Part {
    std::string text;
    bool fromHost = false;
  };
  std::vector<Part> parts;  // below the root, in order

  // "C:\DOOR\VEXARO.SCO"
  std::string text() const;
};

// The full name of `name`, relative names being taken from the host's current
// directory:
//   VEXARO.SCO (current directory /door) -> C:\door\VEXARO.SCO
//   c:/tmp/tmpk3j2abcxyz/door.cfg        -> C:\TMP\TMPK3J2A.BCX\DOOR.CFG
//   ..\X.DAT (current directory /door)   -> C:\X.DAT
//   NAME.TEXT                            -> C:\door\NAME.TEX
// Raises "Bad file name" (64) for a byte below 20h or one of " + , : ; < = > [ ] |,
// a second dot in a part, a part that starts with a dot other than . and ..,
// climbing above the root, * or ? in the last part, or more than 129 bytes of
// name (the host's current directory is not counted); "Device unavailable"
// (68) for a drive other than C or an unreadable current directory.
FullName normaliseFileName(platform::Platform& host, std::string_view name);

// One part in 8.3 form, upper-cased: up to 8 name bytes, a ninth one starting
// the extension behind an inserted dot, extension bytes past the third
// dropped. False for a second dot.
//   abcdefghijklmn -> ABCDEFGH.IJK,  name.text -> NAME.TEX,  A.B.C -> false
bool shortenPart(std::string_view part, std::string& shortened);

// The host path for a full name. Each part of the name is found in its host
// directory: an entry equal byte for byte first, else one equal but for
// letter case, else one whose own 8.3 form is the part; a part that matches
// nothing is used as it is (so a file to be made gets the capitals).
std::string hostPathOf(platform::Platform& host, const FullName& name);

}  // namespace vexaro::textfile
