// SPDX-License-Identifier: MIT
// Reading a whole file through the file layer, as the door's phases do, for
// the tests of the line and field readers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runerror/run_error_testing.h"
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

// `bytes` with each zero byte made a run of `length` of them.
inline std::string withZeroRuns(const std::string& bytes, std::size_t length) {
  std::string widened;
  for (const char byte : bytes) widened.append(byte == '\0' ? length : 1, byte);
  return widened;
}

// Expects that a run of zero bytes reads as one zero byte does, however long
// it is and wherever blocks end in it: `read(bytes, kind)` gives the same
// texts, or fails with the same error, for each of `cases` with each zero
// byte made a run of any length, from every kind of file.
template <typename Read>
void expectZeroRunsReadAsOneZeroByte(const std::vector<std::string>& cases, Read read) {
  auto outcome = [&read](const std::string& bytes, FileKind kind) {
    std::vector<std::string> texts;
    if (const auto error = runerror::runErrorOf([&] { texts = read(bytes, kind); })) {
      return "error " + std::to_string(static_cast<int>(*error));
    }
    return testing::PrintToString(texts);
  };
  for (const FileKind kind : {FileKind::buffered, FileKind::regular, FileKind::device}) {
    for (const std::string& bytes : cases) {
      const std::string once = outcome(bytes, kind);
      for (const std::size_t length : {2, 7, 8, 9, 513, 65537}) {
        SCOPED_TRACE(testing::PrintToString(bytes) + " with runs of " + std::to_string(length) + ", kind " +
                     std::to_string(static_cast<int>(kind)));
        EXPECT_EQ(once, outcome(withZeroRuns(bytes, length), kind));
      }
    }
  }
}

}  // namespace vexaro::testing_support
