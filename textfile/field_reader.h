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

class StoredBytes;

// Reads the fields of one statement, as readField does, a run of the file's
// buffer at a time: the file learns how far it has been read only when it
// must, before its next block and when the reader is destroyed. Nothing
// else reads the file while a FieldReader lives.
class FieldReader {
 public:
  explicit FieldReader(TextFiles& files);
  FieldReader(const FieldReader&) = delete;
  FieldReader& operator=(const FieldReader&) = delete;
  ~FieldReader();

  // The next field, under readField's rules and errors. The value lies in
  // the file's buffer or in the reader; it is valid until the next call.
  std::string_view next();

 private:
  std::string_view rest();
  void take(std::size_t count) { taken_ += count; }
  void handBack() noexcept;
  [[gnu::noinline]] void nextBlock();
  void takeLineFeedAfterCarriageReturn();
  void readQuoted(StoredBytes& stored);
  void readPlain(StoredBytes& stored);

  TextFiles& files_;
  std::string_view data_;
  std::size_t taken_ = 0;
  StoredBytes* stored_ = nullptr;  // the field being read
  std::string copy_;
};

// Ends a field-reading statement. Reads nothing: the rest of the line is the
// start of the next statement.
void endFieldRead(TextFiles& files);

}  // namespace vexaro::textfile
