// SPDX-License-Identifier: MIT
// File-name normalisation on any bytes: a DOS name in capitals, 8.3 in each
// part, ".." only in front of a relative name, at most 129 bytes, or error 64
// or 68; and the host in memory finds every such name or calls it bad.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/testing/memory_file_host.h"
#include "text/bytes.h"
#include "textfile/file_name.h"

// Feeds the raw fuzzer bytes as a file name to normaliseFileName, with a host in memory supplying
// the current directory. A raised error ends the run once its number is checked, since the DosName
// is then not filled in. Otherwise the parts are checked one by one, and the same DosName goes on
// to the host's locate.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vexaro::runerror::ErrorNumber;
  const std::string name(reinterpret_cast<const char*>(data), size);
  vexaro::platform::MemoryFileHost host("/door/Nightly Files");
  vexaro::text::DosName full;
  const auto error = vexaro::fuzz::runErrorOf([&] { full = vexaro::textfile::normaliseFileName(host, name); });
  vexaro::fuzz::require(vexaro::fuzz::oneOf(error, {ErrorNumber::badFileName, ErrorNumber::deviceUnavailable}),
                        "only errors 64 or 68");
  if (error) return 0;

  // The count starts at 2 and a part adds its length plus one, so GAMES and A.TXT give 2 + 6 + 6 =
  // 14; ".." adds nothing.
  std::size_t ownBytes = 2;
  // False from the start for a name from the root, and for good after the first ordinary part, so
  // A followed by ".." fails.
  bool climbing = !full.fromRoot;
  for (const std::string& part : full.parts) {
    if (part == "..") {
      vexaro::fuzz::require(climbing, "\"..\" only in front of a relative name");
      continue;
    }
    climbing = false;
    ownBytes += 1 + part.size();
    vexaro::fuzz::require(part == vexaro::text::upperCase(part), "upper case");
    vexaro::fuzz::require(!part.empty() && part.front() != '.', "no empty or dot part");
    const std::size_t dot = part.find('.');
    const std::size_t nameBytes = dot == std::string::npos ? part.size() : dot;
    vexaro::fuzz::require(nameBytes >= 1 && nameBytes <= 8, "up to 8 name bytes");
    if (dot != std::string::npos) {
      const std::string extension = part.substr(dot + 1);
      vexaro::fuzz::require(!extension.empty() && extension.size() <= 3, "up to 3 extension bytes");
      // The split is at the first dot, so A.B.C leaves "B.C", which passes the length check and is
      // caught only here.
      vexaro::fuzz::require(extension.find('.') == std::string::npos, "one dot");
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and fail as
    // control bytes.
    for (char byte : part) {
      vexaro::fuzz::require(static_cast<unsigned char>(byte) >= 0x20 && byte != '\\' && byte != '/',
                            "no separator or control byte");
    }
  }
  vexaro::fuzz::require(ownBytes <= 129, "at most 129 bytes");
  // The emptiness test must come first, as back() needs a part.
  if (!full.parts.empty() && full.parts.back() != "..") {
    vexaro::fuzz::require(full.parts.back().find_first_of("*?") == std::string::npos, "no wildcard at the end");
  }
  vexaro::platform::HostName found;
  // The host holds no files, but a part that matches nothing keeps its DOS spelling and is no
  // error.
  const auto located = host.locate(full, found).error;
  vexaro::fuzz::require(located == vexaro::platform::HostError::none || located == vexaro::platform::HostError::badName,
                        "the host finds the name or calls it bad");
  return 0;
}
