// SPDX-License-Identifier: MIT
// The calls the Windows host converts text with, between a code page and
// UTF-16. Included by platform/windows_*.cc and their tests only.
#pragma once

#include <windows.h>

namespace vexaro::platform {

// One method for each Win32 call, taking its arguments as they are and
// answering as it does (0 and the last error on a failure). The host makes
// them through this interface so that a test can stand in for a system whose
// OEM code page Wine cannot be given: Wine takes flags and default-character
// arguments that Windows refuses for UTF-8, so only a double that answers
// as the documentation says shows a call Windows would turn down.
class CodePageCalls {
 public:
  virtual ~CodePageCalls() = default;
  virtual UINT oemCodePage() = 0;  // GetOEMCP
  virtual int toWide(UINT codePage, DWORD flags, const char* bytes, int byteCount, wchar_t* wide,
                     int wideCount) = 0;  // MultiByteToWideChar
  virtual int fromWide(UINT codePage, DWORD flags, const wchar_t* wide, int wideCount, char* bytes, int byteCount,
                       const char* defaultChar, BOOL* usedDefaultChar) = 0;  // WideCharToMultiByte
};

// The calls the process converts with: the Win32 calls themselves, unless a
// test has put others in.
CodePageCalls& codePageCalls();

// Puts `calls` in place of the Win32 calls for as long as it lives, and the
// previous ones back after. Tests only; not for more than one thread.
class ScopedCodePageCalls {
 public:
  explicit ScopedCodePageCalls(CodePageCalls& calls);
  ~ScopedCodePageCalls();
  ScopedCodePageCalls(const ScopedCodePageCalls&) = delete;
  ScopedCodePageCalls& operator=(const ScopedCodePageCalls&) = delete;

 private:
  CodePageCalls* previous_;
};

// How text is converted to and from the code page `codePage` (a real code
// page number, never CP_OEMCP), so that no character is given a stand-in it
// does not have:
//   UTF-8 (65001) and GB 18030 (54936) hold every character: to them
//     WC_ERR_INVALID_CHARS, with both default-character arguments null (the
//     only form Windows takes for UTF-8), so that what they cannot hold (half
//     a surrogate pair) fails the call instead of becoming U+FFFD;
//   any other code page: WC_NO_BEST_FIT_CHARS, and the default character,
//     which the caller learns of ("＼", a fullwidth backslash, is never "\").
// From every code page: MB_ERR_INVALID_CHARS, so that bytes that are no
// character of it (in UTF-8, 90h alone) fail the call instead of naming a
// file with U+FFFD in its name.
struct Conversion {
  DWORD toWideFlags;
  DWORD fromWideFlags;
  bool takesDefaultChar;  // lpDefaultChar and lpUsedDefaultChar may be given
};
Conversion conversionFor(UINT codePage);

}  // namespace vexaro::platform
