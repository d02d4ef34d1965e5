#pragma once

#include <string_view>

#include "platform/platform.h"
#include "textfile/text_file.h"

namespace vexaro::event {

// The writer of the event's progress lines. With standard output redirected
// (not a terminal) every byte goes out as it is and a line ends with CR LF.
class Console final : public textfile::ConsoleOutput {
 public:
  explicit Console(platform::Platform& host);

  void writeItem(std::string_view text) override;
  void endLine() override;

  bool outputRedirected() const { return outputRedirected_; }
  bool inputRedirected() const { return inputRedirected_; }

 private:
  platform::Platform& host_;
  bool outputRedirected_;
  bool inputRedirected_;
};

}  // namespace vexaro::event
