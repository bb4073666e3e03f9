#!/usr/bin/env bash
# A container that requests no device keeps its confinement through vxu-container-runtime: in the
# modes "legacy" and "auto", with runc's default capabilities and with every capability dropped,
# its seccomp mode and capability sets inside the container are exactly those that runc gives the
# same bundle without the shim, and config.json keeps its seccomp and AppArmor profiles; the shim
# says in its log that nothing was requested and leaves the tracker alone. A container that asks
# for VXU_VISIBLE_DEVICES=0 still loses its seccomp filter and gains CAP_SYS_RAWIO.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 1

# confined_bundle DIR CAPS ENTRY...: a bundle under a seccomp filter (Seccomp: 2 inside) with the
# capability list CAPS (a Python expression; None keeps runc's defaults) in every set.
confined_bundle() {
  local dir=$1 caps=$2
  shift 2
  host_bundle "$dir" "$@"
  e2e_json_edit "$dir/config.json" "
spec['linux']['seccomp'] = {'defaultAction': 'SCMP_ACT_ALLOW', 'architectures': ['SCMP_ARCH_X86_64'],
                            'syscalls': [{'names': ['swapon'], 'action': 'SCMP_ACT_ERRNO'}]}
caps = $caps
if caps is not None:
    spec['process']['capabilities'] = {k: list(caps) for k in spec['process']['capabilities']}"
}

# confinement ID: the seccomp and capability lines of /proc/self/status inside the container.
confinement() { in_container "$1" cat /proc/self/status | grep -E '^(Seccomp|Cap[A-Za-z]+):'; }

# runc_alone ID BUNDLE: the confinement that runc gives the bundle without the shim.
runc_alone() {
  local id=$1 bundle=$2
  e2e_on_exit "'$SIMHOST' run '$HOST' -- runc --root '$RUNC_ROOT' delete --force '$id' >/dev/null 2>&1"
  on_host runc --root "$RUNC_ROOT" run --detach --bundle "$bundle" "$id" </dev/null >/dev/null ||
    fail "runc alone could not run $id"
  confinement "$id"
  on_host runc --root "$RUNC_ROOT" delete --force "$id"
}

for mode in legacy auto; do
  toolkit_config "$mode"
  for caps in None "[]"; do
    name=$mode-$([[ $caps == None ]] && echo default || echo dropped)
    confined_bundle "$E2E_TMP/$name-alone" "$caps"
    want=$(runc_alone "vxu-e2e-alone-$name-$$" "$E2E_TMP/$name-alone")
    assert_contains "$want" $'Seccomp:\t2' "$name: runc's own seccomp mode"

    bundle=$E2E_TMP/$name
    confined_bundle "$bundle" "$caps"
    spec_before=$(spec_value "$bundle" "[spec['linux']['seccomp'], spec['process']['capabilities']]")
    shim_start "vxu-e2e-$name-$$" "$bundle"
    assert_eq "$want" "$(confinement "vxu-e2e-$name-$$")" "$name: confinement through the shim"
    assert_eq "$spec_before" \
      "$(spec_value "$bundle" "[spec['linux']['seccomp'], spec['process']['capabilities']]")" \
      "$name: seccomp and capabilities in config.json"
    assert_contains "$(cat "$bundle/create.log")" \
      'msg="No devices requested; seccomp, AppArmor profile and capabilities are left unchanged"' \
      "$name: the shim's log"
    shim_delete "vxu-e2e-$name-$$"
  done
done
[[ ! -e $HOST/var/log/vxu-tracker.json ]] || fail "a container that requests nothing used the tracker"

# The AppArmor profile is handed on as well. This machine may have no AppArmor, so only the
# rewritten config.json is looked at, whatever runc then makes of the profile.
toolkit_config
bundle=$E2E_TMP/apparmor
confined_bundle "$bundle" None
e2e_json_edit "$bundle/config.json" "spec['process']['apparmorProfile'] = 'vxu-e2e-profile'"
shim_create "vxu-e2e-apparmor-$$" "$bundle"
assert_eq '"vxu-e2e-profile"' "$(spec_value "$bundle" "spec['process'].get('apparmorProfile')")" \
  "AppArmor profile in config.json"

# --- a device request: no seccomp filter, CAP_SYS_RAWIO --------------------------------------------
bundle=$E2E_TMP/requested
confined_bundle "$bundle" "[]" VXU_VISIBLE_DEVICES=0
shim_start "vxu-e2e-requested-$$" "$bundle"
status=$(confinement "vxu-e2e-requested-$$")
assert_contains "$status" $'Seccomp:\t0' "requested: seccomp mode"
bounding=$(echo "$status" | awk '/^CapBnd:/ {print $2}')
assert_eq "0000000000020000" "$bounding" "requested: bounding set of CAP_SYS_RAWIO alone"
shim_delete "vxu-e2e-requested-$$"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS: a container that requests nothing keeps its confinement"
