#pragma once

#include <string>
#include <string_view>

#include "textfile/text_file.h"

namespace vexaro::textfile {

// Reads the next free-form string field of the current reading statement.
// Blanks before the field are skipped; a field is quoted when it starts with
// a double quote. A plain field ends at a comma or a CR (with its LF); a
// quoted one at its closing quote, after which blanks, then one comma or CR
// LF, are consumed. The value is trimmed:
//   `  "RED, BLUE" ,`  -> `RED, BLUE`     ` 42 ,` -> `42`      `Y\r\n` -> `Y`
//   `"AB"CD,`          -> `AB` (then CD)  `\t"AB"CD,` -> `AB`   `C\nD,` -> `CD`
// Raises "Input past end of file" (62) when nothing but blanks is left, and
// "Illegal function call" (5) for more than 32,766 stored bytes.
std::string readField(TextFiles& files);

// The same without a string of its own: the value lies in the file's buffer
// or, when it has to be put together, in `scratch`. It is valid until the
// next call on `files` or on `scratch`.
std::string_view readField(TextFiles& files, std::string& scratch);

// Ends a field-reading statement. Reads nothing: the rest of the line is the
// start of the next statement.
void endFieldRead(TextFiles& files);

}  // namespace vexaro::textfile
