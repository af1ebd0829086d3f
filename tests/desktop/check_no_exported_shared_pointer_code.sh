#!/bin/sh
# Fails when PROGRAM exports its copy of the shared pointers' control-block
# code. An exported copy stands in for the one of every shared library the
# program loads: the web engine's control blocks, built without run-time type
# information, then go through the sanitized program's type checks, which
# end it.
program=$1
exported=$(nm -D --defined-only "$program" | awk '($2 == "W" || $2 == "T") && $3 ~ /_Sp_counted/ { print $3 }')
if [ -n "$exported" ]; then
  echo "$program exports $(echo "$exported" | wc -l) members of the shared pointers' control blocks, among them:"
  echo "$exported" | head -n 5 | c++filt | cut -c 1-160
  exit 1
fi
