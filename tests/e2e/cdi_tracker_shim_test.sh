#!/usr/bin/env bash
# The shim's CDI mode reserves as the legacy mode does, on a two-device simulated host with the
# tracker enabled and device 0 exclusive: the VXUs behind the requested CDI names (qo.com/kpx=N,
# =all, a unique-id name, the automatic runtime.qo.com/kpx kind, annotations as the CRI plugin
# sets them) are reserved under the container id, each once, with the release hook. A second
# container asking for the held device by CDI name, in mode "cdi" or "auto", fails its create
# with the tracker's reason, its config.json unchanged and nothing left reserved; a device of
# another vendor is not reserved; removing a holder frees its devices. With a specification that
# carries the tracker's hooks as well, the device is held once and released once.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

real_before=$(real_tracker_files)
host_build "$E2E_TMP/host" --devices 2
toolkit_config cdi
host_cdi_spec
ctk vxu-tracker enable >/dev/null || fail "enable failed"
ctk vxu-tracker 0 exclusive >/dev/null || fail "exclusive failed"
uuid1=$(grep -o 'name: kpx-.*' "$HOST/etc/cdi/qo.yaml" | sed -n 2p | cut -d' ' -f2 | tr -d '"')

# cdi_bundle NAME REQUEST: a bundle asking for REQUEST, an environment entry or, as
# "annotation=NAMES", the CRI plugin's annotation.
cdi_bundle() {
  local bundle=$E2E_TMP/$1
  if [[ $2 == annotation=* ]]; then
    host_bundle "$bundle"
    e2e_json_edit "$bundle/config.json" \
      "spec['annotations'] = {'cdi.k8s.io/vxu': '${2#annotation=}'}"
  else
    host_bundle "$bundle" "$2"
  fi
  cp "$bundle/config.json" "$bundle/config.before"
}

release_hooks() {
  spec_value "$E2E_TMP/$1" "[h['args'] for h in spec.get('hooks', {}).get('poststop', [])]"
}

# --- the holder of device 0 -----------------------------------------------------------------------
holder=vxu-e2e-cdi-holder-$$
cdi_bundle holder VXU_VISIBLE_DEVICES=qo.com/kpx=0
shim_start "$holder" "$E2E_TMP/holder"
assert_eq "0:$holder 1:" "$(tracker_holders)" "holders with the holder"
assert_eq "[[\"vxu-ctk\", \"vxu-tracker\", \"release\", \"$holder\"]]" "$(release_hooks holder)" \
  "the holder's release hook"
assert_contains "$(cat "$E2E_TMP/holder/create.log")" 'msg="ReserveVXUs 0"' "the shim's log"
# Recorded with its runtime and state root, so that prune can tell whether it still exists.
root=$(python3 -c 'import json, sys
print(json.load(open(sys.argv[1]))["containers"][sys.argv[2]]["root"])' \
  "$HOST/var/log/vxu-tracker.json" "$holder")
assert_eq "$RUNC_ROOT" "$root" "the holder's runtime root in the tracker"

# --- every way of asking for device 0 again is refused --------------------------------------------
n=0
for request in "cdi VXU_VISIBLE_DEVICES=qo.com/kpx=0" "auto VXU_VISIBLE_DEVICES=qo.com/kpx=0" \
  "auto VXU_VISIBLE_DEVICES=qo.com/kpx=all" "cdi VXU_VISIBLE_DEVICES=qo.com/kpx=1,qo.com/kpx=0" \
  "cdi annotation=qo.com/kpx=0" "cdi annotation=qo.com/kpx=1,qo.com/kpx=all" \
  "auto VXU_VISIBLE_DEVICES=runtime.qo.com/kpx=all"; do
  n=$((n + 1))
  read -r mode entry <<<"$request"
  toolkit_config "$mode"
  id=vxu-e2e-cdi-busy$n-$$
  cdi_bundle "busy$n" "$entry"
  shim_create "$id" "$E2E_TMP/busy$n"
  assert_eq 1 "$(cat "$E2E_TMP/busy$n/create.rc")" "$request: exit status of the shim"
  assert_contains "$(cat "$E2E_TMP/busy$n/create.err")" \
    "failed to reserve VXUs: VXUs [0] are exclusive and already in use" "$request: the shim's error"
  cmp -s "$E2E_TMP/busy$n/config.before" "$E2E_TMP/busy$n/config.json" ||
    fail "$request: config.json was changed"
  if on_host runc --root "$RUNC_ROOT" state "$id" >/dev/null 2>&1; then
    fail "$request: a container was made"
  fi
  assert_eq "0:$holder 1:" "$(tracker_holders)" "$request: holders after the refusal"
done

# --- a shared device named twice is held once -----------------------------------------------------
toolkit_config cdi
shared=vxu-e2e-cdi-shared-$$
cdi_bundle shared "VXU_VISIBLE_DEVICES=qo.com/kpx=1,qo.com/kpx=$uuid1"
shim_start "$shared" "$E2E_TMP/shared"
assert_eq "0:$holder 1:$shared" "$(tracker_holders)" "holders with the shared container"
shim_delete "$shared"
assert_eq "0:$holder 1:" "$(tracker_holders)" "holders after the shared container"

# --- a device of another vendor is not the tracker's ----------------------------------------------
cat >"$HOST/etc/cdi/other.yaml" <<EOF
cdiVersion: "0.5.0"
kind: other.com/dev
devices:
  - name: dev0
    containerEdits:
      deviceNodes:
        - path: /dev/other-null
          hostPath: /dev/null
EOF
other=vxu-e2e-cdi-other-$$
cdi_bundle other VXU_VISIBLE_DEVICES=other.com/dev=dev0
shim_start "$other" "$E2E_TMP/other"
assert_eq "0:$holder 1:" "$(tracker_holders)" "holders with the other vendor's device"
assert_eq "[]" "$(release_hooks other)" "release hook of the other vendor's device"
shim_delete "$other"

# --- the holder's removal frees device 0 ----------------------------------------------------------
shim_delete "$holder"
assert_eq "0: 1:" "$(tracker_holders)" "holders after the holder is deleted"
after=vxu-e2e-cdi-after-$$
cdi_bundle after "annotation=qo.com/kpx=0"
shim_start "$after" "$E2E_TMP/after"
assert_eq "0:$after 1:" "$(tracker_holders)" "holders of the annotation request"
shim_delete "$after"
assert_eq "0: 1:" "$(tracker_holders)" "holders at the end"

# --- a specification with the tracker's own hooks: the shim and the hooks hold the device once ----
ctk cdi generate --tracker --vxu-ctk-path "$CTK" --output /etc/cdi/qo.yaml 2>/dev/null ||
  fail "cdi generate --tracker failed"
both=vxu-e2e-cdi-both-$$
cdi_bundle both VXU_VISIBLE_DEVICES=qo.com/kpx=0
shim_start "$both" "$E2E_TMP/both"
assert_eq "0:$both 1:" "$(tracker_holders)" "holders with the shim's and the hooks' reservation"
shim_delete "$both"
assert_eq "0: 1:" "$(tracker_holders)" "holders after both releases"

assert_eq "$real_before" "$(real_tracker_files)" "tracker files in the real /var/log"
echo "PASS"
