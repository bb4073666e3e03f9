#!/usr/bin/env bash
# What finding the container's root costs a hook: the instructions (callgrind, inclusive) of
# State::GetContainerRoot and of the whole createContainer hook of a legacy container
# (VXU_VISIBLE_DEVICES=2,5, 16-device host, tracker enabled), on the config.json that the shim
# writes for it. The baseline, in the same run and the same program: that config.json with its root
# path written with an escape ("rootf\u0073"), which the one-pass scan of the root path leaves to
# the specification's tree. With VXU_BEFORE_BIN, the hook of an older vxu-ctk on the plain file too.
#   VXU_BIN=<build>/bin [VXU_BEFORE_BIN=<older build>/bin] bash bench/container_root.sh
# Needs root and valgrind.
set -euo pipefail
export VXU_BIN=${VXU_BIN:-$(cd "$(dirname "$0")/.." && pwd)/build/bin}
source "$(dirname "$0")/../tests/e2e/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require valgrind command -v valgrind

# The shim hands over to `true`: only the specification it writes is needed.
SHIM_RUNTIME=true bench_legacy_host
host_bundle_home "$E2E_TMP/run"
plain=$E2E_TMP/run/plain escaped=$E2E_TMP/run/escaped
host_bundle "$plain" VXU_VISIBLE_DEVICES=2,5
on_host "$SHIM" create --bundle "$plain" vxu-bench-container-root </dev/null
cp -a "$plain" "$escaped"
sed -i 's|"root":{"path":"rootfs"|"root":{"path":"rootf\\u0073"|' "$escaped/config.json"
grep -q 'rootf\\u0073' "$escaped/config.json" || fail "the root path of $plain/config.json is not \"rootfs\""
for bundle in "$plain" "$escaped"; do
  printf '{"ociVersion":"1.2.1","id":"vxu-bench-container-root","status":"creating","pid":1,"bundle":"%s"}' \
    "$bundle" >"$bundle/state.json"
done
# The hook's arguments after its program name, one per line.
mapfile -t hook_args < <(python3 -c '
import json, sys
hook = json.load(open(sys.argv[1]))["hooks"]["createContainer"][0]
print("\n".join(hook["args"][1:]))' "$plain/config.json")

# instructions CTK BUNDLE [FUNCTIONS]: those of the hook run by CTK on BUNDLE, all of them or only
# those inside the functions matching FUNCTIONS.
instructions() {
  local ctk=$1 bundle=$2 toggle=${3:-} profile=$E2E_TMP/callgrind
  rm -f "$profile"
  on_host valgrind --tool=callgrind --callgrind-out-file="$profile" \
    ${toggle:+--toggle-collect="$toggle"} "$ctk" "${hook_args[@]}" <"$bundle/state.json" \
    >/dev/null 2>&1 || fail "the hook of $ctk failed on $bundle"
  sed -n 's/^summary: \([0-9]*\)$/\1/p' "$profile"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

root='vxu::oci::State::GetContainerRoot*'
show() { # LABEL CTK BUNDLE: prints and leaves the figures in $found and $whole
  found=$(instructions "$2" "$3" "$root")
  whole=$(instructions "$2" "$3")
  echo "$1: GetContainerRoot $found, hook $whole instructions"
}
echo "config.json of the bundle: $(wc -c <"$plain/config.json") bytes; hook: ${hook_args[*]:0:2}"
show "root path read by the scan" "$CTK" "$plain"
scan_found=$found scan_whole=$whole
show "root path escaped, read by the tree" "$CTK" "$escaped"
echo "scan/tree: GetContainerRoot $(ratio "$scan_found" "$found"), hook $(ratio "$scan_whole" "$whole")"
if [[ -n ${VXU_BEFORE_BIN:-} ]]; then
  show "before, plain config.json" "$VXU_BEFORE_BIN/vxu-ctk" "$plain"
  echo "now/before: GetContainerRoot $(ratio "$scan_found" "$found"), hook $(ratio "$scan_whole" "$whole")"
fi
