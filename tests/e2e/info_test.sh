#!/usr/bin/env bash
# vxu-ctk info on simulated hosts: on a sound one (driver, device nodes, qo-smi, the boot unit's
# CDI specification, Docker, containerd and Podman registered, a valid config.toml, the tracker
# enabled, the hook program) every check is ok and it exits 0, in text and in JSON; each broken
# set-up makes it name the broken check with a fix, and a failure exits 1 while a warning does
# not. A reservation left by a container that is gone fails the tracker check until prune
# releases it.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"
SHIM=$VXU_BIN/vxu-container-runtime

# A sound host in $E2E_TMP/<name>: the engines' files live in the host's own /etc, so that the
# machine's are neither read nor written.
sound_host() {
  host_build "$E2E_TMP/$1" --devices 2 "${@:2}"
  toolkit_config_home "$E2E_TMP/$1-xdg"
  toolkit_config_file "$TOOLKIT_CONFIG" legacy
  mkdir -p "$HOST/etc/docker" "$HOST/etc/containerd" "$HOST/etc/containers"
  echo '{}' >"$HOST/etc/docker/daemon.json"
  : >"$HOST/etc/containerd/config.toml"
  : >"$HOST/etc/containers/containers.conf"
  for engine in docker containerd podman; do
    ctk --quiet runtime configure --runtime=$engine --runtime-path="$SHIM" 2>/dev/null
  done
  # Without the driver or qo-smi these two fail, as on a real host; the sound host's report shows
  # that they worked.
  ctk --quiet cdi generate --output=/var/run/cdi/qo.yaml 2>/dev/null || true
  ctk vxu-tracker enable >/dev/null 2>&1 || true
}

# info_on: the report in $E2E_TMP/info.out, its status in $status.
info_on() {
  status=0
  ctk info "$@" >"$E2E_TMP/info.out" 2>"$E2E_TMP/info.err" || status=$?
}

sound_host sound
info_on
out=$(cat "$E2E_TMP/info.out")
assert_eq 0 "$status" "status on a sound host [$out $(cat "$E2E_TMP/info.err")]"
for check in driver devices qo-smi cdi.valid cdi.present cdi.current cdi.duplicates \
  engine.docker engine.containerd engine.podman config tracker hook; do
  grep -q "^ok    $check: " <<<"$out" || fail "no ok line for $check: $out"
done
assert_eq 13 "$(wc -l <<<"$out")" "lines on a sound host"
assert_contains "$out" "engine.docker: /etc/docker/daemon.json names the runtime zmr ($SHIM)" "docker"
info_on --format json
python3 - "$E2E_TMP/info.out" <<'PY' || fail "JSON of a sound host"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["status"] == "ok", report
assert [c["status"] for c in report["checks"]] == ["ok"] * 13, report
assert set(report["checks"][0]) == {"name", "status", "message", "fix"}, report
PY

# A specification with the tracker's hooks, as the boot unit writes it when the configuration asks
# for them, is current.
ctk --quiet config --config="$TOOLKIT_CONFIG" --set vxu-ctk.cdi-tracker-hooks=true --in-place
ctk --quiet cdi generate --output=/var/run/cdi/qo.yaml 2>/dev/null || fail "generate with tracker hooks"
grep -q "reserve" "$HOST/run/cdi/qo.yaml" || grep -q "tracker" "$HOST/run/cdi/qo.yaml" ||
  fail "no tracker hooks in the specification: $(cat "$HOST/run/cdi/qo.yaml")"
info_on
grep -q "^ok    cdi.current: " "$E2E_TMP/info.out" || fail "tracker hooks: $(cat "$E2E_TMP/info.out")"

# A reservation left by a container that went without its poststop hook (an engine killed): on
# an exclusive device it fails the tracker check with prune as the fix, which then mends it.
RUNC=$(command -v runc)
mkdir -p "$E2E_TMP/runc-gone"
ctk vxu-tracker 0 exclusive >/dev/null
python3 - "$HOST/var/log/vxu-tracker.json" "$RUNC" "$E2E_TMP/runc-gone" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
state["vxusStatus"]["0"]["containerIds"] = ["c0ffee-gone"]
state["containers"] = {"c0ffee-gone": {"runtime": sys.argv[2], "root": sys.argv[3]}}
json.dump(state, open(sys.argv[1], "w"))
PY
info_on
out=$(cat "$E2E_TMP/info.out")
assert_eq 1 "$status" "status with a stale reservation [$out]"
assert_contains "$out" "fail  tracker: held for containers that no longer exist: c0ffee-gone, so exclusive devices 0 are refused" "stale holder"
assert_contains "$out" "fix: vxu-ctk vxu-tracker prune" "stale holder's fix"
ctk vxu-tracker prune >/dev/null || fail "prune"
info_on
grep -q "^ok    tracker: enabled; 2 devices, 0 reservations" "$E2E_TMP/info.out" ||
  fail "after prune: $(cat "$E2E_TMP/info.out")"

# Each broken set-up: the check it breaks, the status of that check and of the command.
broken() {
  local name=$1 check=$2 want=$3 code=$4 setup=$5
  sound_host "$name" "${@:6}"
  eval "$setup"
  info_on
  out=$(cat "$E2E_TMP/info.out")
  grep -q "^$want *$check: .*; fix: " <<<"$out" || fail "$name: no '$want $check' with a fix in: $out"
  assert_eq "$code" "$status" "$name: status [$out]"
  if [[ $code == 1 ]]; then
    assert_contains "$(cat "$E2E_TMP/info.err")" "checks failed" "$name: standard error"
  fi
  info_on --format json
  python3 -c '
import json, sys
report = json.load(open(sys.argv[1]))
named = [c for c in report["checks"] if c["name"] == sys.argv[2]]
assert named and named[0]["status"] == sys.argv[3] and named[0]["fix"], report
' "$E2E_TMP/info.out" "$check" "$want" || fail "$name: JSON"
}

broken no-driver driver fail 1 ':' --no-module
broken no-smi qo-smi fail 1 ':' --no-smi
broken node-gone devices fail 1 'rm "$HOST/dev/dri/renderD129"'
broken broken-spec cdi.valid fail 1 'printf "cdiVersion: 0.5.0\nkind: [\n" >"$HOST/etc/cdi/bad.yaml"'
broken stale-spec cdi.current warn 0 'sed -i "s|/dev/dri/card1|/dev/dri/card7|" "$HOST/run/cdi/qo.yaml"'
broken named-twice cdi.duplicates fail 1 'cp "$HOST/run/cdi/qo.yaml" "$HOST/etc/cdi/qo.yaml"'
broken no-spec cdi.present warn 0 'rm "$HOST/run/cdi/qo.yaml"'
broken bad-config config fail 1 'printf "[vxu-container-runtime]\nmode = \"cdi\n" >"$TOOLKIT_CONFIG"'
broken bad-mode config fail 1 'sed -i "s|^mode = .*|mode = \"cdx\"|" "$TOOLKIT_CONFIG"'
broken bad-state tracker fail 1 'echo "{" >"$HOST/var/log/vxu-tracker.json"'
broken no-hook hook fail 1 'sed -i "s|^path = .*|path = \"/nonexistent/vxu-ctk\"|" "$TOOLKIT_CONFIG"'
broken docker-runtime-gone engine.docker fail 1 \
  'sed -i "s|$SHIM|/nonexistent/vxu-container-runtime|" "$HOST/etc/docker/daemon.json"'
broken docker-not-registered engine.docker warn 0 'echo "{}" >"$HOST/etc/docker/daemon.json"'
broken podman-not-registered engine.podman warn 0 ': >"$HOST/etc/containers/containers.conf"'
broken cri-off engine.containerd fail 1 \
  'sed -i "1i disabled_plugins = [\"cri\"]" "$HOST/etc/containerd/config.toml"'
echo "PASS"
