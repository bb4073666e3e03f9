#!/usr/bin/env bash
# Wall time and peak memory of `vxu-ctk cdi generate --output /etc/cdi/qo.yaml` on simulated hosts
# with 64 VXUs: 8 PCI devices of 8 partitions each (the management tool lists the 8 PCI devices),
# and 64 PCI devices of one partition; and 8 PCI devices of one partition, against which the 64
# show how generation grows with the number of devices (linear work gives a ratio well under 8,
# since the program's start and the management tool cost the same for both). Baseline: the
# management tool alone with the same four reports, which every generation runs once. Measured
# inside each host's private mount namespace, so the real /etc/cdi is never touched.
#   VXU_BUILD_DIR=<build> [VXU_BEFORE_BIN=<older build>/bin] bash bench/cdi_generate.sh [RUNS]
# With VXU_BEFORE_BIN, an older vxu-ctk is measured in the same runs.
# Needs root, python3, hyperfine and /usr/bin/time. Prints the medians, their ratio and the peak
# resident set sizes.
set -euo pipefail
runs=${1:-50}
export VXU_BUILD_DIR=${VXU_BUILD_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build}
export VXU_BIN=${VXU_BIN:-$VXU_BUILD_DIR/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "hyperfine" command -v hyperfine
e2e_require "GNU time" test -x /usr/bin/time

generate="$CTK --quiet cdi generate --vxu-cdi-hook-path /usr/bin/vxu-cdi-hook --output /etc/cdi/qo.yaml"
smi="/opt/tarvex/bin/qo-smi --showuniqueid --showbus --showproductname --showserial"

# peak_kib COMMAND...: the largest resident set of the command on the host, in KiB.
peak_kib() {
  on_host /usr/bin/time -f "%M" -o "$E2E_TMP/rss" "$@" >/dev/null 2>&1
  cat "$E2E_TMP/rss"
}

before=()
[[ -z "${VXU_BEFORE_BIN:-}" ]] || before=(--command-name "before: generate" "${generate/$VXU_BIN/$VXU_BEFORE_BIN}")

report=()
for layout in "8 8" "64 1" "8 1"; do
  read -r devices partitions <<<"$layout"
  host_build "$E2E_TMP/host-$devices-$partitions" --devices "$devices" --partitions "$partitions"
  on_host hyperfine --shell=none --warmup 5 --runs "$runs" \
    --export-json "$E2E_TMP/$devices-$partitions.json" \
    --command-name qo-smi "$smi" \
    --command-name generate "$generate" "${before[@]}" >&2
  entries=$(python3 -c "import yaml,sys; print(len(yaml.safe_load(open(sys.argv[1]))['devices']))" \
    "$HOST/etc/cdi/qo.yaml")
  report+=("$devices $partitions $entries $(peak_kib $generate) $(peak_kib $smi)")
done

python3 - "$E2E_TMP" "${report[@]}" <<'PY'
import json, sys
tmp = sys.argv[1]
medians = {}
for line in sys.argv[2:]:
    devices, partitions, entries, rss, smi_rss = line.split()
    med = {r["command"]: r["median"] * 1e3
           for r in json.load(open(f"{tmp}/{devices}-{partitions}.json"))["results"]}
    medians[(devices, partitions)] = med
    print(f"{devices} PCI devices x {partitions} partitions ({int(devices) * int(partitions)} VXUs), "
          f"{entries} device entries written:")
    print(f"  qo-smi alone (baseline) median: {med['qo-smi']:8.2f} ms   peak RSS {int(smi_rss):6d} KiB")
    print(f"  cdi generate median:            {med['generate']:8.2f} ms   peak RSS {int(rss):6d} KiB"
          f"   (ratio {med['generate'] / med['qo-smi']:.2f})")
    if "before: generate" in med:
        print(f"  before: cdi generate median:    {med['before: generate']:8.2f} ms")
many, few = medians[("64", "1")], medians[("8", "1")]
for name in ("generate", "before: generate"):
    if name in many:
        print(f"{name}, 64 PCI devices against 8: ratio {many[name] / few[name]:.2f}")
# The line that bench/start_path.sh collects: figure, value, goal.
print(f"figure: cdi generate, 64 PCI devices against 8 (ratio)\t"
      f"{many['generate'] / few['generate']:.2f}\t<= 3")
PY
