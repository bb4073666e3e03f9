#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang-16 and libFuzzer into ${FUZZ_BUILD_DIR:-build-fuzz}
# and runs every target for SECONDS (default 60), FUZZ_JOBS targets at a time (default: half the
# cores, at most 6), then prints target, executions, time and findings.
#
#   bash scripts/fuzz.sh [SECONDS]
#   FUZZ_TARGETS="json_exact udev_rules" bash scripts/fuzz.sh 600   # only these targets
#
# Each target runs in libFuzzer's fork mode, so that one crash, leak, timeout or out-of-memory
# input is saved and the run goes on.
# Findings of a run go to <build>/fuzz-out/findings/<date-time>/<target>/, new corpus inputs to
# <build>/fuzz-out/corpus/<target>/ (kept for the next run; the committed seeds under fuzz/corpus
# are only read), and a minimised merge of both to <build>/fuzz-out/merged/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build_dir=${FUZZ_BUILD_DIR:-build-fuzz}
cores=$(nproc)
jobs=${FUZZ_JOBS:-$(((cores / 2) < 6 ? (cores / 2 > 0 ? cores / 2 : 1) : 6))}

if [[ $(id -u) == 0 ]]; then
  bash scripts/install-deps.sh
fi
CXX=clang++-16 cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVXU_BUILD_FUZZ=ON -DVXU_BUILD_TESTS=OFF -DVXU_BUILD_BENCH=OFF -DVXU_WERROR=ON >/dev/null
targets=()
if [[ -n ${FUZZ_TARGETS:-} ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  cmake --build "$build_dir" -j "$jobs" --target "${targets[@]/#/fuzz_}"
else
  cmake --build "$build_dir" -j "$jobs" --target fuzz
  for executable in "$build_dir"/fuzz-bin/fuzz_*; do
    targets+=("${executable##*/fuzz_}")
  done
fi

out=$build_dir/fuzz-out
run=$(date +%Y%m%d-%H%M%S)
mkdir -p "$out/findings/$run"

run_target() {
  local target=$1 seconds=$2 build_dir=$3 out=$4 run=$5
  local findings=$out/findings/$run/$target corpus=$out/corpus/$target merged=$out/merged/$target
  # The targets' scratch files; fork-mode jobs do not always exit cleanly enough to remove them.
  local scratch=$out/tmp/$target
  mkdir -p "$findings" "$corpus" "$merged" "$scratch"
  export TMPDIR=$scratch
  # Limits per input: 10 s, 1 GiB; the reader must stay far below both. Inputs may grow to 64 KiB,
  # enough for deep nesting and alias expansion, which short inputs do not reach.
  "$build_dir/fuzz-bin/fuzz_$target" "$corpus" "fuzz/corpus/$target" \
    -dict="fuzz/$target.dict" -max_len=65536 -max_total_time="$seconds" -fork=1 -ignore_crashes=1 \
    -ignore_timeouts=1 -ignore_ooms=1 -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=1024 \
    -artifact_prefix="$findings/" -print_final_stats=1 >"$out/$target.log" 2>&1 || true
  "$build_dir/fuzz-bin/fuzz_$target" -merge=1 "$merged" "$corpus" "fuzz/corpus/$target" \
    -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=1024 >"$out/$target.merge.log" 2>&1 || true
  # A job that is still ending may write there meanwhile; what it leaves must not cost the summary.
  rm -rf "$scratch" || true
}
export -f run_target
printf '%s\n' "${targets[@]}" |
  xargs -P "$jobs" -I{} bash -c 'run_target "$@"' _ {} "$seconds" "$build_dir" "$out" "$run"

# Fork mode prints a status line "#<executions>: cov: ... time: <seconds>s ..." per job.
printf '%-22s %12s %8s %s\n' target executions time findings
for target in "${targets[@]}"; do
  status=$(grep -E '^#[0-9]+: cov:' "$out/$target.log" | tail -n 1 || true)
  executions=$(sed -E 's/^#([0-9]+):.*/\1/' <<<"$status")
  elapsed=$(sed -nE 's/.* time: ([0-9]+)s.*/\1/p' <<<"$status")
  found=$(find "$out/findings/$run/$target" -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  printf '%-22s %12s %7ss %s\n' "$target" "${executions:-0}" "${elapsed:-0}" "$found"
  find "$out/findings/$run/$target" -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) \
    -printf '  %p\n' | sort
done
