#!/usr/bin/env bash
# vxu-ctk cdi transform root: a generated specification moved from / to /host, and a crafted one
# with the hook kinds that the host and container transforms treat differently; equal roots give
# the input back; relative-to is checked exactly.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "python3 with yaml" python3 -c "import yaml"

host_build "$E2E_TMP/host" --devices 2
ctk cdi generate --vxu-cdi-hook-path /usr/bin/vxu-cdi-hook \
  --output /etc/cdi/qo.yaml 2>/dev/null
GENERATED=$HOST/etc/cdi/qo.yaml

# Re-rooted on the host side: every host path below /host, container paths unchanged; the
# createContainer hooks keep their arguments.
"$CTK" cdi transform root --from / --to /host --input "$GENERATED" --output "$E2E_TMP/host.yaml" \
  2>/dev/null || fail "transform of the generated spec failed"
python3 - "$GENERATED" "$E2E_TMP/host.yaml" <<'PY'
import sys, yaml
before, after = (yaml.safe_load(open(p)) for p in sys.argv[1:])
assert after["cdiVersion"] == before["cdiVersion"], after["cdiVersion"]
pairs = [(before["containerEdits"], after["containerEdits"])]
pairs += [(b["containerEdits"], a["containerEdits"]) for b, a in zip(before["devices"], after["devices"])]
for b, a in pairs:
    for nb, na in zip(b.get("deviceNodes", []), a.get("deviceNodes", [])):
        assert na["path"] == nb["path"] and na["hostPath"] == "/host" + nb["path"], na
    for mb, ma in zip(b.get("mounts", []), a.get("mounts", [])):
        assert ma["hostPath"] == "/host" + mb["hostPath"], ma
        assert ma["containerPath"] == mb["containerPath"], ma
    for hb, ha in zip(b.get("hooks", []), a.get("hooks", [])):
        assert ha["path"] == "/host/usr/bin/vxu-cdi-hook", ha
        assert ha["args"] == hb["args"], ha
    assert a.get("env") == b.get("env")
PY

cat >"$E2E_TMP/hooks.yaml" <<'EOF2'
cdiVersion: 0.5.0
kind: qo.com/kpx
devices:
  - name: "0"
    containerEdits:
      deviceNodes:
        - path: /dev/kfd
        - path: /dev/dri/card0
          hostPath: /dev/dri/card0
      hooks:
        - hookName: startContainer
          path: /usr/bin/start
          args: [start, /usr/lib/x]
        - hookName: poststop
          path: /usr/bin/vxu-ctk
          args: [vxu-ctk, vxu-tracker, release, /var/run/x]
        - hookName: prestart
          path: /usr/bin/vxu-cdi-hook
          args: [vxu-cdi-hook, create-symlinks, --link, /a::/b]
        - hookName: createContainer
          path: /usr/bin/vxu-cdi-hook
          args: [vxu-cdi-hook, create-symlinks, --link, /a::/b]
containerEdits:
  env: [VXU_VISIBLE_DEVICES=void]
  additionalGids: [44]
EOF2

transformed() { "$CTK" cdi transform root "$@" --input - <"$E2E_TMP/hooks.yaml" 2>/dev/null; }
hooks=$(transformed --from / --to /host --relative-to host | python3 -c '
import sys, yaml
spec = yaml.safe_load(sys.stdin)
edits = spec["devices"][0]["containerEdits"]
for n in edits["deviceNodes"]: print(n["path"], n["hostPath"])
for h in edits["hooks"]: print(h["hookName"], h["path"], *h["args"])
print("gids", spec["containerEdits"].get("additionalGids"))')
assert_eq "/dev/kfd /host/dev/kfd
/dev/dri/card0 /host/dev/dri/card0
startContainer /usr/bin/start start /usr/lib/x
poststop /host/usr/bin/vxu-ctk vxu-ctk vxu-tracker release /host/var/run/x
prestart /host/usr/bin/vxu-cdi-hook vxu-cdi-hook create-symlinks --link /host/a::/host/b
createContainer /host/usr/bin/vxu-cdi-hook vxu-cdi-hook create-symlinks --link /a::/b
gids None" "$hooks" "host-root transform"

hooks=$(transformed --from / --to /c --relative-to container | python3 -c '
import sys, yaml
edits = yaml.safe_load(sys.stdin)["devices"][0]["containerEdits"]
for n in edits["deviceNodes"]: print(n["path"], n.get("hostPath", "-"))
for h in edits["hooks"]: print(h["hookName"], h["path"], *h["args"])')
assert_eq "/c/dev/kfd -
/c/dev/dri/card0 /dev/dri/card0
startContainer /c/usr/bin/start start /c/usr/lib/x
poststop /usr/bin/vxu-ctk vxu-ctk vxu-tracker release /var/run/x
prestart /usr/bin/vxu-cdi-hook vxu-cdi-hook create-symlinks --link /a::/b
createContainer /usr/bin/vxu-cdi-hook vxu-cdi-hook create-symlinks --link /c/a::/c/b" \
  "$hooks" "container-root transform"

# Equal roots: the input back, apart from the spec-level group IDs and the encoding.
for roots in "--from /host --to /host" ""; do
  transformed $roots >"$E2E_TMP/same.yaml"
  python3 - "$E2E_TMP/hooks.yaml" "$E2E_TMP/same.yaml" <<'PY' || fail "equal roots changed the spec ($roots)"
import sys, yaml
want, got = (yaml.safe_load(open(p)) for p in sys.argv[1:])
del want["containerEdits"]["additionalGids"]
assert str(got["cdiVersion"]) == str(want["cdiVersion"]), got
got["cdiVersion"] = want["cdiVersion"]
assert got == want, (got, want)
PY
done

if out=$("$CTK" cdi transform root --relative-to Host --input "$E2E_TMP/hooks.yaml" 2>&1); then
  fail "relative-to Host was accepted"
fi
assert_contains "$out" 'msg="invalid --relative-to value: Host"'
if out=$("$CTK" cdi transform root --input "$E2E_TMP/none.yaml" 2>&1); then
  fail "a missing input was accepted"
fi
assert_contains "$out" "failed to load CDI specification: failed to read spec contents: open $E2E_TMP/none.yaml"
echo "PASS"
