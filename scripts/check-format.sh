#!/usr/bin/env bash
# Fails, naming the files, when a C++ source of the project drifts from .clang-format.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.h' '*.cpp')
else
  mapfile -t files < <(find cmd internal pkg bench fuzz tests cmake -name '*.h' -o -name '*.cpp')
fi
if ! report=$(clang-format --dry-run --Werror "${files[@]}" 2>&1); then
  printf 'not formatted with clang-format (run clang-format -i on them):\n' >&2
  grep -oE '^[^: ]+\.(h|cpp):' <<<"$report" | tr -d : | sort -u | sed 's/^/  /' >&2
  exit 1
fi
