// SPDX-License-Identifier: MIT
#include "runerror/run_error.h"

namespace vexaro::runerror {

// The single place where a RunError is thrown, so that callers in any module get the same
// [[noreturn]] exit. The reason is kept as a view and not copied: a caller that built its text in
// a local std::string would leave the handler reading freed memory, so pass a literal.
void raiseRunError(ErrorNumber number, Step step, std::string_view reason, std::int32_t hostCode) {
  throw RunError(number, step, reason, hostCode);
}

std::string_view messageText(ErrorNumber number) {
  // There is no default case, so a compiler that warns about unhandled enumerators points out a
  // new ErrorNumber that has no text here.
  switch (number) {
    case ErrorNumber::illegalFunctionCall: return "Illegal function call";
    case ErrorNumber::overflow: return "Overflow";
    case ErrorNumber::outOfMemory: return "Out of memory";
    case ErrorNumber::subscriptOutOfRange: return "Subscript out of range";
    case ErrorNumber::typeMismatch: return "Type mismatch";
    case ErrorNumber::outOfStringSpace: return "Out of string space";
    case ErrorNumber::deviceFault: return "Device fault";
    case ErrorNumber::badFileNameOrNumber: return "Bad file name or number";
    case ErrorNumber::fileNotFound: return "File not found";
    case ErrorNumber::badFileMode: return "Bad file mode";
    case ErrorNumber::fileAlreadyOpen: return "File already open";
    case ErrorNumber::deviceIoError: return "Device I/O error";
    case ErrorNumber::diskFull: return "Disk full";
    case ErrorNumber::inputPastEndOfFile: return "Input past end of file";
    case ErrorNumber::badFileName: return "Bad file name";
    case ErrorNumber::tooManyFiles: return "Too many files";
    case ErrorNumber::deviceUnavailable: return "Device unavailable";
    case ErrorNumber::permissionDenied: return "Permission denied";
    case ErrorNumber::diskNotReady: return "Disk not ready";
    case ErrorNumber::diskMediaError: return "Disk-media error";
    case ErrorNumber::pathFileAccessError: return "Path/File access error";
    case ErrorNumber::pathNotFound: return "Path not found";
    case ErrorNumber::featureRemoved: return "Feature removed";
  }
  // Reached by a value without an enumerator. ErrorNumber has a fixed underlying type, so a cast
  // such as static_cast<ErrorNumber>(8) is valid, matches no case and ends here.
  return "Unprintable error";
}

}  // namespace vexaro::runerror
