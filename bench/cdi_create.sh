#!/usr/bin/env bash
# What the runtime shim adds to `create` in CDI mode: on a simulated host of 16 devices whose CDI
# specification `vxu-ctk cdi generate` wrote to /etc/cdi, a bundle asking for two CDI devices
# (VXU_VISIBLE_DEVICES=qo.com/kpx=2,qo.com/kpx=5, mode auto) is created through
# vxu-container-runtime and, as the baseline, by runc directly, in one hyperfine run. Before each
# timed create the previous container is deleted and config.json is restored.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] [VXU_BENCH_DEVICES=16] \
#     bash bench/cdi_create.sh [RUNS]
# The shim's own work is the shim handing `create` over to `true` instead of runc, against the
# shim handing `state` over to `true` (which reads no specification). With VXU_BEFORE_BIN, the
# same is measured for an older shim in the same run. The bundle is on a tmpfs, as an engine's is
# under /run (VXU_BENCH_BUNDLES=disk puts it on the disk). Needs root, runc, busybox-static, python3
# and hyperfine. Prints the medians and the ratio.
set -euo pipefail
runs=${1:-100}
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "hyperfine" command -v hyperfine

host_build "$E2E_TMP/host" --devices "${VXU_BENCH_DEVICES:-16}"
# A host runs the shim at info level; debug lines would be part of the measurement.
SHIM_LOG_LEVEL=info toolkit_config auto
ctk --quiet cdi generate --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml

host_bundle_home "$E2E_TMP/run"
bundle=$E2E_TMP/run/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=qo.com/kpx=2,qo.com/kpx=5
cp "$bundle/config.json" "$E2E_TMP/plain.json"
id=vxu-bench-cdi-create-$$
runc=$(command -v runc)
e2e_on_exit "'$SIMHOST' run '$HOST' -- '$runc' --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"

shim_create "$id" "$bundle"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create through the shim: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.log")" "Auto-detected mode as 'cdi'" "the mode"

# The shim's own work, without runc and the hooks it runs: the same create handed over to `true`.
mkdir -p "$E2E_TMP/xdg-true/vxu-container-runtime"
sed 's/^runtimes = .*/runtimes = ["true"]/' "$XDG_CONFIG_HOME/vxu-container-runtime/config.toml" \
  >"$E2E_TMP/xdg-true/vxu-container-runtime/config.toml"

reset="$runc --root $RUNC_ROOT delete --force $id; cp $E2E_TMP/plain.json $bundle/config.json"
on_true="env XDG_CONFIG_HOME=$E2E_TMP/xdg-true"
own_work=(--prepare "$reset" --command-name "shim create on true"
  "$on_true $SHIM create --bundle $bundle $id"
  --prepare "$reset" --command-name "shim state on true" "$on_true $SHIM state $id")
if [[ -n "${VXU_BEFORE_BIN:-}" ]]; then
  own_work+=(--prepare "$reset" --command-name "before: shim create on true"
    "$on_true $VXU_BEFORE_BIN/vxu-container-runtime create --bundle $bundle $id"
    --prepare "$reset" --command-name "before: shim state on true"
    "$on_true $VXU_BEFORE_BIN/vxu-container-runtime state $id")
fi
on_host hyperfine --warmup 5 --runs "$runs" --export-json "$E2E_TMP/cdi-create.json" \
  --prepare "$reset" --command-name "runc create" \
  "$runc --root $RUNC_ROOT create --bundle $bundle $id" \
  --prepare "$reset" --command-name "vxu-container-runtime create" \
  "$SHIM --root $RUNC_ROOT create --bundle $bundle $id" "${own_work[@]}" >&2

python3 - "$E2E_TMP/cdi-create.json" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
direct = results["runc create"]["median"] * 1e3
shim = results["vxu-container-runtime create"]["median"] * 1e3
print(f"runc create:                  {direct:.3f} ms")
print(f"vxu-container-runtime create: {shim:.3f} ms")
print(f"added: {shim - direct:.3f} ms; ratio shim/runc: {shim / direct:.3f}")
for prefix in ("", "before: "):
    if prefix + "shim create on true" not in results:
        continue
    create = results[prefix + "shim create on true"]["median"] * 1e3
    state = results[prefix + "shim state on true"]["median"] * 1e3
    print(f"{prefix}the shim's own create work (create on true - state on true): "
          f"{create - state:.3f} ms ({create:.3f} - {state:.3f} ms)")
    if not prefix:  # the line that bench/start_path.sh collects: figure, value, goal
        print(f"figure: CDI-mode create, the shim's own work (ms)\t{create - state:.3f}\t<= 2")
PY
