// SPDX-License-Identifier: MIT
#pragma once

#include <string_view>

#include "platform/file_host.h"
#include "text/dos_name.h"

namespace vexaro::textfile {

// `name` made into the door's form, before the host looks for it: small
// letters made capitals, \ and / both separating parts, each part cut to 8.3,
// "." and ".." resolved as far as the name itself allows:
//   vexaro.sco        -> VEXARO.SCO
//   c:/tmp/tmpk3j2abcxyz/door.cfg -> C:\TMP\TMPK3J2A.BCX\DOOR.CFG
//   A\..\..\X.DAT     -> ..\X.DAT   (the host climbs from its current directory)
//   NAME.TEXT         -> NAME.TEX
// Raises "Bad file name" (64) for a byte below 20h or one of " + , : ; < = > [ ] |,
// a second dot in a part, a part that starts with a dot other than . and ..,
// climbing above the root of a name that starts there, * or ? in the last
// part, or more than 129 bytes of full name (counting "C:" and each part the
// name gives with its "\"; the host's current directory is not counted);
// "Device unavailable" (68) for a drive the host does not have.
text::DosName normaliseFileName(platform::FileHost& host, std::string_view name);

}  // namespace vexaro::textfile
