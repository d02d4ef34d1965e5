// SPDX-License-Identifier: MIT
// Reading a whole file through the file layer, as the door's phases do, for
// the tests of the line and field readers.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "textfile/field_reader.h"
#include "textfile/text_file_testing.h"

namespace vexaro::testing_support {

// How the host gives a file: as a pipe would (512-byte blocks), as a regular
// file (64 KiB blocks), or as a character device (a byte at a time).
enum class FileKind { buffered, regular, device };

// Adds `bytes` to the host as the file at `path`, given as `kind` says.
inline void addFileOfKind(platform::MemoryFileHost& host, const std::string& path, std::string bytes,
                          FileKind kind) {
  if (kind == FileKind::device) {
    host.addCharacterDevice(path, std::move(bytes));
  } else {
    host.setRegularFiles(kind == FileKind::regular);
    host.addFile(path, std::move(bytes));
  }
}

// Every line of a file of `bytes`, one reading statement each, as the phases
// read the configuration and the phrases.
inline std::vector<std::string> linesOf(std::string bytes, FileKind kind = FileKind::buffered) {
  textfile::MemoryFiles m;
  addFileOfKind(m.host, "/door/IN.TXT", std::move(bytes), kind);
  m.files.openTextFile("I", 1, "IN.TXT");
  std::vector<std::string> lines;
  while (!m.files.isAtEndOfFile(1)) {
    m.files.selectInputChannel(1);
    lines.push_back(m.files.readLine());
  }
  m.files.closeAllFiles();
  return lines;
}

// Reads `count` fields in one statement from a file of `bytes`, after
// `skipped` statements of three fields.
inline std::vector<std::string> fieldsOf(std::string bytes, int count, FileKind kind = FileKind::buffered,
                                         int skipped = 0) {
  textfile::MemoryFiles m;
  addFileOfKind(m.host, "/door/VEXARO.SCO", std::move(bytes), kind);
  m.files.openTextFile("I", 1, "VEXARO.SCO");
  for (int statement = 0; statement < skipped; ++statement) {
    m.files.selectInputChannel(1);
    for (int i = 0; i < 3; ++i) textfile::readField(m.files);
    textfile::endFieldRead(m.files);
  }
  m.files.selectInputChannel(1);
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(textfile::readField(m.files));
  textfile::endFieldRead(m.files);
  return fields;
}

}  // namespace vexaro::testing_support
