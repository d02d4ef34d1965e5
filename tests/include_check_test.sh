#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/include-check on a scratch copy of the product folders, with every
# case's include planted at once, each on a line of its own: the wrong ones
# are named with file:line, and nothing else is; the allowed ones and those
# of files it does not check pass. Two runs: the allowed ones alone must
# pass in silence, then with the wrong ones beside them the check must fail
# and name exactly those.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root"/{text,runerror,platform,textfile,doorfiles,event} "$scratch"/
mkdir -p "$scratch/scripts" && cp "$root/scripts/include-check" "$scratch/scripts/"

# file | planted line | what the check prints, empty when it must pass
cases=(
  'text/bytes.cc|#include "textfile/text_file.h"|includes textfile/text_file.h, which text/ may not use'
  'text/bytes.h|#include "platform/file_host.h"|includes platform/file_host.h, which text/ may not use'
  'runerror/run_error.cc|#include "text/bytes.h"|includes text/bytes.h, which runerror/ may not use'
  'platform/posix_file_host.cc|#include "textfile/file_name.h"|includes textfile/file_name.h, which platform/ may not use'
  'textfile/text_file.cc|#include "event/console.h"|includes event/console.h, which textfile/ may not use'
  'textfile/text_file.cc|#include "../event/console.h"|includes event/console.h, which textfile/ may not use'
  'textfile/field_reader.h|#include "platform/posix_file_host.h"|includes platform/posix_file_host.h, which textfile/ may not use'
  'textfile/text_file.cc|#include "platform/terminal_host.h"|includes platform/terminal_host.h, which textfile/ may not use'
  'doorfiles/configuration.cc|#include "event/event_run.h"|includes event/event_run.h, which doorfiles/ may not use'
  'doorfiles/score_reset.cc|#include "textfile/door_transaction.h"|includes textfile/door_transaction.h, which doorfiles/ may not use'
  'doorfiles/configuration.cc|  #  include <event/console.h>|includes event/console.h, which doorfiles/ may not use'
  'doorfiles/number_text.cc|#include "tests/support/console_lines.h"|includes tests/support/console_lines.h, which doorfiles/ may not use'
  'platform/testing_clock.cc|#include "textfile/text_file.h"|includes textfile/text_file.h, which platform/ may not use'
  'text/bytes.cc|#include "runerror/run_error.h"|'
  'text/bytes.cc|#include "bytes.h"|'
  'platform/posix_file_host.cc|#include "text/bytes.h"|'
  'textfile/text_file.cc|#include "platform/file_host.h"|'
  'doorfiles/configuration.cc|#include "textfile/field_reader.h"|'
  'doorfiles/configuration.cc|#include <gtest/gtest.h>|'
  'doorfiles/configuration_test.cc|#include "event/event_run.h"|'
  'textfile/text_file_testing.h|#include "platform/testing/memory_file_host.h"|'
  'platform/testing/crashing_file_host.cc|#include "textfile/text_file.h"|'
  'platform/testing/memory_file_host.h|#include "event/event_run.h"|'
  'event/console.cc|#include "doorfiles/configuration.h"|'
)

# Plants the cases whose expected output is empty (allowed) or not (wrong),
# each at the end of its file, and adds the line each wrong one must give
# to expected.
expected=()
plant() {  # allowed | wrong
  local c file planted message target
  for c in "${cases[@]}"; do
    IFS='|' read -r file planted message <<<"$c"
    if [[ $1 == allowed ]]; then [[ -z $message ]] || continue; else [[ -n $message ]] || continue; fi
    target=$scratch/$file
    mkdir -p "$(dirname "$target")"
    printf '%s\n' "$planted" >>"$target"
    [[ -z $message ]] || expected+=("$file:$(wc -l <"$target"): $message")
  done
}

plant allowed
if ! output=$("$scratch/scripts/include-check" "$scratch" 2>&1) || [[ -n $output ]]; then
  echo "FAIL: the tree with every allowed include planted does not pass in silence:"$'\n'"$output"
  exit 1
fi
plant wrong
status=0
output=$("$scratch/scripts/include-check" "$scratch" 2>&1) || status=$?
if [[ $status == 0 ]] || ! differences=$(diff <(printf '%s\n' "${expected[@]}" | sort) <(sort <<<"$output")); then
  echo "FAIL: with every planted include the check gave status $status, and these lines"
  echo "expected (<) and given (>) differ:"$'\n'"${differences:-}"
  exit 1
fi
echo "all ${#cases[@]} planted includes judged right"
