#!/usr/bin/env bash
# What reading the CDI specification directories costs, as the shim's CDI mode and `vxu-ctk cdi
# list` do on every call: the specification that `vxu-ctk cdi generate` writes for a simulated host
# of 16 devices, in YAML and in JSON, listed with `vxu-ctk cdi list --spec-dir DIR`, against the
# same listing of an empty directory (the program's start and the listing alone) in one hyperfine
# run. (`vxu-ctk --version` is no baseline: the command-line library reports the version by
# throwing, and the first exception of the static program costs milliseconds.) With
# VXU_BEFORE_BIN, an older vxu-ctk lists the YAML file in the same run.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] [VXU_BENCH_DEVICES=16] \
#     bash bench/cdi_read.sh [RUNS]
# Needs root, python3 and hyperfine. Prints the medians and what reading adds to the start.
set -euo pipefail
runs=${1:-300}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "hyperfine" command -v hyperfine
host_build "$E2E_TMP/host" --devices "${VXU_BENCH_DEVICES:-16}"
mkdir -p "$HOST/etc/cdi-empty"
for format in yaml json; do
  mkdir -p "$HOST/etc/cdi-$format"
  ctk --quiet cdi generate --vxu-cdi-hook-path /usr/bin/vxu-cdi-hook --output "/etc/cdi-$format/qo.$format"
done

commands=(--command-name empty "$CTK --quiet cdi list --spec-dir /etc/cdi-empty"
  --command-name yaml "$CTK --quiet cdi list --spec-dir /etc/cdi-yaml"
  --command-name json "$CTK --quiet cdi list --spec-dir /etc/cdi-json")
[[ -z "${VXU_BEFORE_BIN:-}" ]] ||
  commands+=(--command-name "before: yaml" "$VXU_BEFORE_BIN/vxu-ctk --quiet cdi list --spec-dir /etc/cdi-yaml")
on_host hyperfine -N --warmup 10 --runs "$runs" \
  --export-json "$E2E_TMP/read.json" "${commands[@]}" >&2

python3 - "$E2E_TMP/read.json" "$(stat -c %s "$HOST/etc/cdi-yaml/qo.yaml")" <<'PY'
import json, sys
med = {r["command"]: r["median"] * 1e3 for r in json.load(open(sys.argv[1]))["results"]}
print(f"cdi list, empty directory (baseline): {med['empty']:.3f} ms")
for name in ("yaml", "json", "before: yaml"):
    if name in med:
        print(f"cdi list, {name:12s}: {med[name]:.3f} ms, reading adds {med[name] - med['empty']:.3f} ms"
              f" (ratio {med[name] / med['empty']:.2f})")
print(f"the YAML file: {sys.argv[2]} bytes")
PY
