#!/usr/bin/env bash
# The figures of the container start path in one run, each against its own baseline and its goal:
# `state` through the shim against `runc state`, the shim's own work on a legacy and on a CDI-mode
# `create`, a burst of 64 legacy creates against 64 single ones, and `cdi generate` on 64 devices
# against 8. Runs the benchmarks that measure them one after the other, keeps their full output in
# OUT (default: a temporary directory, named at the end) and prints the table of figures.
#   VXU_BUILD_DIR=<build> [OUT=<dir>] bash bench/start_path.sh [PERCENT]
# PERCENT (default 100) scales every benchmark's number of runs. Needs what those benchmarks need.
set -euo pipefail
percent=${1:-100}
here=$(cd "$(dirname "$0")" && pwd)
export VXU_BUILD_DIR=${VXU_BUILD_DIR:-$here/../build}
export VXU_BIN=${VXU_BIN:-$VXU_BUILD_DIR/bin}
out=${OUT:-$(mktemp -d "${TMPDIR:-/tmp}/vxu-start-path.XXXXXX")}
mkdir -p "$out"

# benchmark, runs at 100 percent
benchmarks=("runtime_state 1000" "legacy_create 40" "cdi_create 60" "legacy_burst 10"
  "cdi_generate 30")
for entry in "${benchmarks[@]}"; do
  read -r name runs <<<"$entry"
  echo "== $name" >&2
  bash "$here/$name.sh" $(((runs * percent + 99) / 100)) >"$out/$name.txt" 2>"$out/$name.err" ||
    { cat "$out/$name.err" >&2; echo "$name failed (output in $out)" >&2; exit 1; }
done

python3 - "$out" "${benchmarks[@]%% *}" <<'PY'
import operator, sys
compare = {"<=": operator.le, ">=": operator.ge}
rows = []
for name in sys.argv[2:]:
    for line in open(f"{sys.argv[1]}/{name}.txt"):
        if line.startswith("figure: "):
            figure, value, goal = line[len("figure: "):].rstrip("\n").split("\t")
            relation, bound = goal.split()
            met = compare[relation](float(value), float(bound))
            rows.append((figure, value, goal, "met" if met else "not met"))
width = max(len(row[0]) for row in rows)
for figure, value, goal, verdict in rows:
    print(f"{figure:<{width}}  {value:>8}  goal {goal:<7}  {verdict}")
PY
echo "full output: $out"
