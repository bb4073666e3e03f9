#!/usr/bin/env bash
# CDI files written by the CDI library are read by a real container engine: Podman, asked for
# `--device qo.com/kpx=0` (a YAML file) and `--device qo.com/kpxj=render` (a JSON file), puts the
# simulated host's DRM nodes into the container with working device-cgroup access, and sets the
# environment of the files' own edits. Everything Podman keeps (storage, run state, /etc/cdi,
# cgroups) is private to the test.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
WRITE_SPEC=$VXU_BIN/cdi_write_spec_tool
e2e_require "cdi_write_spec_tool (build target)" test -x "$WRITE_SPEC"

host_build "$E2E_TMP/host" --devices 1
card=${SIMHOST_CARD_NODES%% *}
render=${SIMHOST_RENDER_NODES%% *}

# The simulated host shows $HOST/etc/cdi as /etc/cdi; the real /etc/cdi is never touched.
"$WRITE_SPEC" "$HOST/etc/cdi/qo.com-kpx.yaml" qo.com/kpx 0 "$card" --env CDI_YAML=read
"$WRITE_SPEC" "$HOST/etc/cdi/qo.com-kpxj.json" qo.com/kpxj render "$render" --env CDI_JSON=read
assert_eq "---" "$(head -n1 "$HOST/etc/cdi/qo.com-kpx.yaml")" "YAML document start"
python3 -m json.tool "$HOST/etc/cdi/qo.com-kpxj.json" >/dev/null || fail "the .json spec is not JSON"

source "$E2E_DIR/podman_lib.sh"
podman_config runc

podman_run() { podman_cmd run --rm "${PODMAN_RUN_OPTIONS[@]}" "$@"; }

# Opening a node without a driver gives ENXIO when the device cgroup lets it through, EPERM when not.
script='for n in "$@"; do stat -c "%n %F %t:%T" "$n"; head -c1 "$n" 2>&1 >/dev/null; done
echo "CDI_YAML=$CDI_YAML CDI_JSON=$CDI_JSON"; ls /dev/dri'
out=$(podman_run --device qo.com/kpx=0 --device qo.com/kpxj=render --rootfs "$PODMAN_ROOTFS" \
  sh -c "$script" sh "$card" "$render" 2>&1) || fail "podman run failed: $out"
echo "$out"

card_minor=$(stat -c %T "$HOST$card")
render_minor=$(stat -c %T "$HOST$render")
assert_contains "$out" "$card character special file e2:$card_minor" "card node in the container"
assert_contains "$out" "$render character special file e2:$render_minor" "render node in the container"
assert_contains "$out" "No such device or address" "device cgroup access"
assert_not_contains "$out" "Operation not permitted" "device cgroup access"
assert_contains "$out" "CDI_YAML=read CDI_JSON=read" "environment of the spec-level edits"

# A device that no file provides is refused by the engine.
if out=$(podman_run --device qo.com/kpx=7 --rootfs "$PODMAN_ROOTFS" sh -c true 2>&1); then
  fail "podman accepted an unknown CDI device: $out"
fi
assert_contains "$out" "qo.com/kpx=7" "error for an unknown device"

echo "PASS"
