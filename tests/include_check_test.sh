#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/include-check on a scratch copy of the product folders, with one
# include planted at a time: the wrong ones are named with file:line, the
# allowed ones and those of files it does not check pass.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$root"/{text,runerror,platform,textfile,doorfiles,event} "$scratch"/
mkdir -p "$scratch/scripts" && cp "$root/scripts/include-check" "$scratch/scripts/"

failures=0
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
  'doorfiles/configuration.cc|  #  include <event/console.h>|includes event/console.h, which doorfiles/ may not use'
  'doorfiles/number_text.cc|#include "tests/support/console_lines.h"|includes tests/support/console_lines.h, which doorfiles/ may not use'
  'text/bytes.cc|#include "runerror/run_error.h"|'
  'text/bytes.cc|#include "bytes.h"|'
  'platform/posix_file_host.cc|#include "text/bytes.h"|'
  'textfile/text_file.cc|#include "platform/file_host.h"|'
  'doorfiles/configuration.cc|#include "textfile/field_reader.h"|'
  'doorfiles/configuration.cc|#include <gtest/gtest.h>|'
  'doorfiles/configuration_test.cc|#include "event/event_run.h"|'
  'textfile/text_file_testing.h|#include "platform/memory_file_host.h"|'
  'platform/memory_file_host.cc|#include "textfile/text_file.h"|'
  'event/console.cc|#include "doorfiles/configuration.h"|'
)

if ! output=$("$scratch/scripts/include-check" "$scratch" 2>&1); then
  echo "FAIL: the unchanged tree does not pass:"$'\n'"$output"
  exit 1
fi
for c in "${cases[@]}"; do
  IFS='|' read -r file planted expected <<<"$c"
  target=$scratch/$file
  [[ -e $target ]] || touch "$target"
  cp "$target" "$scratch/saved"
  printf '%s\n' "$planted" >>"$target"
  line=$(wc -l <"$target")
  status=0
  output=$("$scratch/scripts/include-check" "$scratch" 2>&1) || status=$?
  if [[ -z $expected ]]; then
    [[ $status == 0 && -z $output ]] || { echo "FAIL: $file: $planted was refused: $output"; failures=$((failures + 1)); }
  elif [[ $status == 0 || $output != "$file:$line: $expected" ]]; then
    echo "FAIL: $file: $planted gave status $status and: $output"
    failures=$((failures + 1))
  fi
  mv "$scratch/saved" "$target"
done
((failures == 0)) && echo "all ${#cases[@]} planted includes judged right"
exit $((failures > 0))
