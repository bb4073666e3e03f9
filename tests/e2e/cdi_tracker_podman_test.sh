#!/usr/bin/env bash
# Podman injects CDI devices itself, without the shim: a specification written by
# `vxu-ctk cdi generate --tracker` (or with vxu-ctk.cdi-tracker-hooks set) makes its containers
# reserve their devices in the tracker. With device 0 exclusive and held by one container, a
# second one asking for `--device qo.com/kpx=0` or `=all` does not start, Podman shows the
# tracker's reason, and nothing stays reserved for it; removing the holder frees the device. A
# disabled tracker is left alone. Podman's storage, run state and cgroups are private to the test.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config_home "$E2E_TMP/xdg"

generate() { ctk cdi generate --vxu-ctk-path "$CTK" "$@" 2>"$E2E_TMP/generate.log"; }
tracker_hooks() { grep -c -e reserve-vxus -e release-vxus || true; }

# --- the flag and the configuration key ----------------------------------------------------------
plain=$(generate) || fail "generate failed: $(cat "$E2E_TMP/generate.log")"
assert_eq 0 "$(tracker_hooks <<<"$plain")" "tracker hooks without --tracker"
assert_eq "$plain" "$(generate --tracker=false)" "--tracker=false"
printf '[vxu-ctk]\ncdi-tracker-hooks = true\n' >"$TOOLKIT_CONFIG"
configured=$(generate) || fail "generate with the key failed: $(cat "$E2E_TMP/generate.log")"
assert_eq "$plain" "$(generate --tracker=false)" "--tracker=false over the key"
generate --tracker --output /etc/cdi/qo.yaml || fail "generate --tracker failed"
assert_eq "$configured" "$(cat "$HOST/etc/cdi/qo.yaml")" "the key as --tracker"
# Entries 0, 1 and kpx-<uuid> of both: a reservation and a release each; the merged device "all":
# the two reservations and one release.
assert_eq 11 "$(tracker_hooks <"$HOST/etc/cdi/qo.yaml")" "tracker hooks in the specification"

source "$E2E_DIR/podman_lib.sh"
podman_config runc
# A tmpfs over /sys/devices gives the specification's PCI directory mounts their targets (the
# machine's sysfs lacks the simulated ones).
podman_run() {
  podman_cmd run "${PODMAN_RUN_OPTIONS[@]}" \
    --mount type=tmpfs,destination=/sys/devices,notmpcopyup "$@"
}
rootfs=(--rootfs "$PODMAN_ROOTFS")

# --- a disabled tracker is left alone ------------------------------------------------------------
out=$(podman_run --rm --device qo.com/kpx=0 "${rootfs[@]}" true 2>&1) ||
  fail "run with no tracker failed: $out"
[[ ! -e $HOST/var/log/vxu-tracker.json ]] || fail "the hooks created the tracker's state"

# --- the exclusive device -------------------------------------------------------------------------
ctk vxu-tracker enable >/dev/null || fail "enable failed"
ctk vxu-tracker 0 exclusive >/dev/null || fail "exclusive failed"

holder=$(podman_run -d --device qo.com/kpx=0 "${rootfs[@]}" sleep 300 2>"$E2E_TMP/run.err") ||
  fail "holder failed: $(cat "$E2E_TMP/run.err")"
e2e_on_exit "podman_cmd rm -f -t 0 '$holder' >/dev/null 2>&1"
assert_eq "0:$holder 1:" "$(tracker_holders)" "holders with the first container"

for name in 0 all; do
  status=0
  out=$(podman_run --rm --device "qo.com/kpx=$name" "${rootfs[@]}" true 2>&1) || status=$?
  [[ $status != 0 ]] || fail "a second container of qo.com/kpx=$name started"
  assert_contains "$out" "VXUs [0] are exclusive and already in use" "Podman's error for =$name"
  assert_eq "0:$holder 1:" "$(tracker_holders)" "holders after the refusal of =$name"
done

# A shared device is held while its container runs, once though it is named twice, and released
# when the container is removed.
uuid1=$(grep -o 'name: kpx-.*' "$HOST/etc/cdi/qo.yaml" | sed -n 2p | cut -d' ' -f2 | tr -d '"')
second=$(podman_run -d --device qo.com/kpx=1 --device "qo.com/kpx=$uuid1" "${rootfs[@]}" \
  sleep 300 2>"$E2E_TMP/run.err") ||
  fail "run of device 1 failed: $(cat "$E2E_TMP/run.err")"
e2e_on_exit "podman_cmd rm -f -t 0 '$second' >/dev/null 2>&1"
assert_eq "0:$holder 1:$second" "$(tracker_holders)" "holders with a shared container"
podman_cmd rm -f -t 0 "$second" >/dev/null || fail "removing the shared container failed"
assert_eq "0:$holder 1:" "$(tracker_holders)" "holders after the shared container"

podman_cmd rm -f -t 0 "$holder" >/dev/null || fail "removing the holder failed"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the holder is removed"
out=$(podman_run --rm --device qo.com/kpx=0 "${rootfs[@]}" true 2>&1) ||
  fail "run after the holder failed: $out"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the next container is removed"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS"
