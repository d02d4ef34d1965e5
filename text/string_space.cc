// SPDX-License-Identifier: MIT
#include "text/string_space.h"

#include <utility>

#include "runerror/run_error.h"

namespace vexaro::text {

// Keeps a StringSpace's running totals equal to what its texts take: an assignment swaps the old
// charge for the new, a move passes the charge on, and destruction refunds it.
KeptText::KeptText(KeptText&& other) noexcept
    : space_(other.space_), hasHandle_(other.hasHandle_), value_(std::move(other.value_)) {
  other.hasHandle_ = false;
  other.value_.clear();
}

KeptText::~KeptText() {
  if (!hasHandle_) return;
  space_->blocks_ -= StringSpace::blockSize(value_.size());
  space_->handles_ -= 1;
}

void KeptText::assignAccounted(std::string_view value) {
  const std::size_t handles = space_->handles_ + (hasHandle_ ? 0 : 1);
  // The old block is credited before the limit is checked, so in a full space 32,636 bytes can
  // still become 32,635.
  const std::size_t blocks =
      space_->blocks_ - StringSpace::blockSize(value_.size()) + StringSpace::blockSize(value.size());
  if (StringSpace::bookkeeping + StringSpace::handleBytes(handles) + blocks > StringSpace::capacity) outOfSpace();
  space_->handles_ = handles;
  space_->blocks_ = blocks;
  hasHandle_ = true;
  value_.assign(value);
}

void KeptText::outOfSpace() {
  runerror::raiseRunError(runerror::ErrorNumber::outOfStringSpace, runerror::Step::keepText);
}

}  // namespace vexaro::text
