#!/usr/bin/env bash
# vxu-ctk config --set --in-place writes the configuration file that vxu-container-runtime reads:
# the runtime starts the low-level runtime named with --set and logs the mode that was set. The
# file is replaced whole, keeps its permission bits, and is left alone when a --set is rejected.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

ctk=$VXU_BIN/vxu-ctk
shim=$VXU_BIN/vxu-container-runtime
export XDG_CONFIG_HOME=$E2E_TMP/xdg
config=$XDG_CONFIG_HOME/vxu-container-runtime/config.toml
log=$E2E_TMP/runtime.log

stub=$(e2e_program stand-in-runc <<'SH'
#!/bin/sh
printf '%s\n' "$0" "$@" >"$RECORD_FILE"
SH
)
export RECORD_FILE=$E2E_TMP/record

# The directory of the file does not exist yet: --in-place creates it from the defaults.
"$ctk" config --set vxu-container-runtime.mode=cdi \
  --set "vxu-container-runtime.runtimes=$E2E_TMP/nowhere/runc:$stub" \
  --set "vxu-container-runtime.debug=$log" --set vxu-container-runtime.log-level=debug \
  --set accept-zmr-visible-devices-as-volume-mounts --in-place ||
  fail "config --in-place failed"
[[ -f $config ]] || fail "no file written at $config"
text=$(cat "$config")
assert_contains "$text" 'mode = "cdi"' "written file"
assert_contains "$text" "runtimes = [\"$E2E_TMP/nowhere/runc\", \"$stub\"]" "written file"
assert_contains "$text" "accept-zmr-visible-devices-as-volume-mounts = true" "written file"
assert_contains "$text" "#swarm-resource = \"DOCKER_RESOURCE_KPX\"" "suggested values stay commented"

# The runtime reads the file: it starts the second candidate and logs the record it runs with.
"$shim" state vxu-e2e-config-$$ >/dev/null || fail "runtime failed with the written config"
assert_eq "$(printf '%s\n' "$stub" state "vxu-e2e-config-$$")" "$(cat "$RECORD_FILE")" "runtime started"
logged=$(cat "$log")
assert_contains "$logged" "Running with config" "runtime debug log"
# The record is logged as JSON inside a quoted message.
assert_contains "$logged" '\"Mode\": \"cdi\"' "runtime debug log"
assert_contains "$logged" '\"AcceptDeviceListAsVolumeMounts\": true' "runtime debug log"

# Printing the file shows the values that were set; a later --set of the same key wins.
printed=$("$ctk" config --set vxu-container-runtime.mode=legacy --set vxu-container-runtime.mode=auto)
assert_contains "$printed" 'mode = "auto"' "printed config"
assert_contains "$(cat "$config")" 'mode = "cdi"' "printing leaves the file alone"

# In place: replaced by a rename (a new inode), the permission bits kept.
chmod 0600 "$config"
inode=$(stat -c %i "$config")
"$ctk" config -c "$config" --set vxu-container-runtime.mode=legacy -i || fail "second --in-place failed"
assert_eq "600" "$(stat -c %a "$config")" "mode bits"
[[ $(stat -c %i "$config") != "$inode" ]] || fail "file rewritten in place instead of replaced"
assert_contains "$(cat "$config")" 'mode = "legacy"' "second write"
"$shim" state vxu-e2e-config-$$ >/dev/null || fail "runtime failed after the second write"
assert_contains "$(cat "$log")" '\"Mode\": \"legacy\"' "runtime reads the second write"

# Rejected values: status 1, one error line after the line that names the file read, the file
# untouched.
before=$(sha256sum "$config")
expect_rejected() {
  local want=$1
  shift
  local out status=0
  out=$("$ctk" config "$@" -i 2>&1) || status=$?
  assert_eq 1 "$status" "status of config $*"
  assert_contains "$out" "$want" "error of config $*"
  assert_eq 1 "$(grep -c 'level=error' <<<"$out")" "error lines of config $*"
  assert_eq "$before" "$(sha256sum "$config")" "file after config $*"
}
expect_rejected 'invalid --set option foo=bar: invalid config option: undefined field: \"foo\"' \
  --set foo=bar
expect_rejected 'invalid --set option crun: invalid config option: undefined field: \"crun\"' \
  --set vxu-container-runtime.runtimes=runc,crun
expect_rejected 'invalid --set option vxu-container-runtime.log-level: invalid format: expected key=value; got vxu-container-runtime.log-level' \
  --set vxu-container-runtime.log-level
expect_rejected 'unsupported type for [vxu-container-runtime.modes x] (struct)' \
  --set vxu-container-runtime.modes=x
expect_rejected 'invalid --set option vxu-container-runtime.log-level.x=1: invalid config option: undefined field: \"x\"' \
  --set vxu-container-runtime.log-level.x=1
expect_rejected 'set-list-separator must be set' --set-list-separator= --set vxu-container-runtime.mode=cdi
# Values that every container, or the runtime's log, would refuse name the key and what it takes.
expect_rejected 'invalid --set option vxu-container-runtime.mode=cdx: invalid value: vxu-container-runtime.mode takes \"auto\", \"legacy\" or \"cdi\", not \"cdx\"' \
  --set vxu-container-runtime.mode=cdx
expect_rejected 'vxu-container-runtime.log-level takes \"panic\", \"fatal\", \"error\", \"warning\", \"warn\", \"info\", \"debug\" or \"trace\", not \"verbose\"' \
  --set vxu-container-runtime.log-level=verbose
expect_rejected 'invalid --set option disable-require=yes: invalid format: parsing \"yes\": invalid syntax; disable-require takes true or false' \
  --set disable-require=yes

# Standard error names the file read; a --config that does not exist is an error.
out=$("$ctk" config 2>&1 >/dev/null) || fail "config failed: $out"
assert_contains "$out" "Loading config from $config" "the file read"
out=$(XDG_CONFIG_HOME=$E2E_TMP/none "$ctk" config 2>&1 >/dev/null) || fail "config without a file failed: $out"
assert_contains "$out" "Config file $E2E_TMP/none/vxu-container-runtime/config.toml does not exist; using the defaults" "no file"
status=0
out=$("$ctk" config -c "$E2E_TMP/typo.toml" --set vxu-container-runtime.mode=cdi -i 2>&1) || status=$?
assert_eq 1 "$status" "status of a --config that does not exist"
assert_contains "$out" "unable to create config: open $E2E_TMP/typo.toml: No such file or directory" "a --config that does not exist"
[[ ! -e $E2E_TMP/typo.toml ]] || fail "a --config that does not exist was written"

# A list separator of one's own.
"$ctk" config --set-list-separator ';' --set "vxu-container-runtime.runtimes=runc;crun" -i ||
  fail "config with ; separator failed"
assert_contains "$(cat "$config")" 'runtimes = ["runc", "crun"]' "list with ; separator"
# What an administrator set by hand survives rewrites: an empty log path stays in effect (its
# commented suggestion would read back as /dev/null), a commented-out other value stays a comment
# right below its key, and a commented header stays a comment. Rewriting the written file keeps it
# byte for byte.
printf '#[old]\nzz = 1\n[vxu-container-runtime]\ndebug = ""\nmode = "cdi"\n#mode = "legacy"\n' >"$config"
"$ctk" config -i || fail "rewriting a hand-written file failed"
text=$(cat "$config")
assert_contains "$text" $'\n[vxu-container-runtime]\ndebug = ""\n' "empty debug after a rewrite"
assert_not_contains "$text" '#debug = "/var/log/vxu-container-runtime.log"' "empty debug after a rewrite"
assert_contains "$text" $'\nmode = "cdi"\n#mode = "legacy"\n' "commented-out value after a rewrite"
assert_contains "$text" $'\n#[old]\nzz = 1\n' "commented header after a rewrite"
assert_not_contains "$text" $'\n[old]' "commented header after a rewrite"
first=$(sha256sum <"$config")
"$ctk" config -i || fail "rewriting the written file failed"
assert_eq "$first" "$(sha256sum <"$config")" "the written file rewritten"
# The runtime honours the mode on create: a mode the runtime does not know (written by hand, as
# config --set refuses it) fails every create before anything is handed on. A failed create gives
# the container's devices back to the tracker, so it runs on a simulated host, never against the
# machine's own /var/log.
host_build "$E2E_TMP/host" --devices 1
"$ctk" config --set vxu-container-runtime.mode=legacy --set "vxu-container-runtime.runtimes=$stub" -i ||
  fail "setting the runtimes failed"
sed -i 's/^mode = "legacy"$/mode = "Legacy"/' "$config"
assert_contains "$(cat "$config")" 'mode = "Legacy"' "the mode written by hand"
mkdir -p "$E2E_TMP/bundle"
printf '{"ociVersion":"1.2.1","process":{"env":["VXU_VISIBLE_DEVICES=0"]}}\n' >"$E2E_TMP/bundle/config.json"
rm -f "$RECORD_FILE"
status=0
err=$(on_host "$shim" create --bundle "$E2E_TMP/bundle" c1 2>&1 >/dev/null) ||
  status=$?
assert_eq 1 "$status" "create with the mode Legacy"
assert_contains "$err" "invalid runtime mode: Legacy" "the shim's error"
[[ ! -e "$RECORD_FILE" ]] || fail "the low-level runtime was started"
"$ctk" config --set vxu-container-runtime.mode=legacy -i || fail "setting the mode back failed"
on_host "$shim" create --bundle "$E2E_TMP/bundle" c1 ||
  fail "create in legacy mode failed"
assert_eq "$(printf '%s\n' "$stub" create --bundle "$E2E_TMP/bundle" c1)" "$(cat "$RECORD_FILE")" \
  "the legacy create was handed on"
echo "PASS: config --set"
