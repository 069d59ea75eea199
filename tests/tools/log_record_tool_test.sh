#!/usr/bin/env bash
# The record tool turns input lines into log lines with sanitised messages and sorted context.
set -euo pipefail
tool=$1
out=$(printf '%s\n' \
  '{"level":"WARN","event":"e","message":"token=abc https://u:p@a.example/x?q","context":{"z":1,"a":2}}' \
  | "$tool")
expected='"context":{"a":2,"z":1},"level":"WARN","message":"[redacted] https://a.example/x","msg":"e"'
if [[ "$out" != *"$expected"* || "$out" != '{"app_version":"0.1.4",'* ]]; then
  echo "unexpected output: $out" >&2
  exit 1
fi
