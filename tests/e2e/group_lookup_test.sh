#!/usr/bin/env bash
# Group names are resolved from /etc/group alone, on a host whose /etc/nsswitch.conf also names an
# NSS module ("group: files systemd", Debian's default): a udev rule naming a group that the file
# lacks, and a host without the "video" group, give the warning and nothing else. The programs are
# static: a C-library lookup that missed in the file would load the module and crash them.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 1
toolkit_config
sed -i 's/GROUP="[a-z]*"/GROUP="absentgrp"/' "$HOST/lib/udev/rules.d/70-qovxu-kfd.rules"
grep -q 'GROUP="absentgrp"' "$HOST/lib/udev/rules.d/70-qovxu-kfd.rules" || fail "kfd rule not changed"
sed -i '/^video:/d' "$HOST/etc/group"
nss=$E2E_TMP/nsswitch.conf
printf 'passwd: files systemd\ngroup: files systemd\nhosts: files dns\n' >"$nss"

# Every step sees the NSS configuration above in place of the machine's.
on_host() {
  "$SIMHOST" run "$HOST" -- /bin/sh -c 'mount --bind "$1" /etc/nsswitch.conf && shift && exec "$@"' \
    sh "$nss" "$@"
}

want_warnings() {
  local text=$1 what=$2
  assert_contains "$text" "Failed to get group id: video, group: unknown group video" "$what"
  assert_contains "$text" "Failed to get group id: absentgrp, group: unknown group absentgrp" "$what"
}

# --- vxu-ctk cdi generate ------------------------------------------------------------------------
status=0
out=$(ctk cdi generate 2>&1) || status=$?
assert_eq 0 "$status" "exit status of cdi generate (output: $out)"
want_warnings "$out" "cdi generate's log"
assert_contains "$out" "kind: qo.com/kpx" "the generated specification"

# --- a legacy create ------------------------------------------------------------------------------
bundle=$E2E_TMP/legacy
host_bundle "$bundle" VXU_VISIBLE_DEVICES=0
id=vxu-e2e-groups-legacy-$$
shim_start "$id" "$bundle"
want_warnings "$(cat "$bundle/create.log")" "the shim's log of the legacy create"
assert_contains "$(in_container "$id" ls /dev/dri)" "renderD128" "the container's DRM nodes"
shim_delete "$id"

# --- the automatic CDI specification --------------------------------------------------------------
toolkit_config cdi
bundle=$E2E_TMP/automatic
host_bundle "$bundle" VXU_VISIBLE_DEVICES=runtime.qo.com/kpx=0
id=vxu-e2e-groups-cdi-$$
shim_start "$id" "$bundle"
want_warnings "$(cat "$bundle/create.log")" "the shim's log of the CDI-mode create"
shim_delete "$id"
echo "PASS: group lookup"
