#!/usr/bin/env bash
# Podman after `vxu-ctk runtime configure --runtime podman`: `podman run --runtime zmr` starts the
# container through the shim, and what every container gets stays as it was: the capabilities of
# a container of Podman's own runtime and of one of ours are those of a container before the
# configuration. With --set-as-default the shim is the runtime of a plain `podman run`.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 1
toolkit_config_file "$HOST/etc/vxu-container-runtime/config.toml"
source "$E2E_DIR/podman_lib.sh"
# The test's limits without a runtime of its own, as on a fresh host; the containers of Podman's
# own runtime name runc (Podman's first choice, crun, cannot run on this machine's cgroups).
podman_config runc
sed -i '/^runtime = /d' "$E2E_TMP/containers.conf"

# The capability sets of a container of `podman run ARGS...`.
capabilities() {
  podman_cmd run --rm "${PODMAN_RUN_OPTIONS[@]}" "$@" --rootfs "$PODMAN_ROOTFS" \
    sh -c 'grep ^Cap /proc/self/status' 2>"$E2E_TMP/run.err" ||
    fail "podman run $* failed: $(cat "$E2E_TMP/run.err")"
}
shim_creates() { grep -c 'msg="Running with config' "$E2E_TMP/shim.log" 2>/dev/null || true; }

before=$(capabilities --runtime runc)
assert_contains "$before" "CapEff:" "capabilities of a container"

"$CTK" runtime configure --runtime podman --config "$E2E_TMP/containers.conf" \
  --runtime-path "$SHIM" 2>"$E2E_TMP/log" || fail "configure: $(cat "$E2E_TMP/log")"
assert_eq "$before" "$(capabilities --runtime runc)" "capabilities with runc after configure"
created=$(shim_creates)
assert_eq "$before" "$(capabilities --runtime zmr)" "capabilities with --runtime zmr"
((created < $(shim_creates))) || fail "podman run --runtime zmr did not go through the shim"

"$CTK" runtime configure --runtime podman --config "$E2E_TMP/containers.conf" \
  --runtime-path "$SHIM" --set-as-default 2>"$E2E_TMP/log" || fail "configure --set-as-default"
assert_eq "zmr" "$(podman_cmd info --format '{{.Host.OCIRuntime.Name}}')" "Podman's default runtime"
created=$(shim_creates)
assert_eq "$before" "$(capabilities)" "capabilities with the shim as the default"
((created < $(shim_creates))) || fail "a plain podman run did not go through the shim"

"$CTK" runtime configure --runtime podman --config "$E2E_TMP/containers.conf" --remove \
  2>"$E2E_TMP/log" || fail "configure --remove"
assert_not_contains "$(cat "$E2E_TMP/containers.conf")" "zmr"
out=$(podman_cmd run --rm "${PODMAN_RUN_OPTIONS[@]}" --runtime zmr --rootfs "$PODMAN_ROOTFS" true 2>&1) &&
  fail "--runtime zmr still runs after --remove"
assert_contains "$out" 'default OCI runtime "zmr" not found' "Podman after --remove"
echo "PASS: Podman runs --runtime zmr with the capabilities of its own containers"
