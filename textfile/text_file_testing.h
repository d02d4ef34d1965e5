// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "platform/testing/memory_file_host.h"
#include "textfile/door_transaction.h"
#include "textfile/text_file.h"

namespace vexaro::textfile {

// A clock for the wait for the door's lock on which every pause passes at
// once: a test of a wait of a minute takes no time.
class JumpingClock final : public LockClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  void pause(std::chrono::milliseconds length) override {
    ++pauses_;
    now_ += length;
  }
  int pauses() const { return pauses_; }

 private:
  std::chrono::steady_clock::time_point now_{};
  int pauses_ = 0;
};

// The file layer over a host in memory whose current directory is /door,
// with the door's transaction that commits what it writes.
struct MemoryFiles {
  platform::MemoryFileHost host{"/door"};
  DoorTransaction door{host};
  FileChannels files{host, door};
};

}  // namespace vexaro::textfile
