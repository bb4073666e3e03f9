#!/usr/bin/env bash
# Hostile config.toml files and --set values: the runtime (which reads the file on every command)
# and vxu-ctk config end with a clear error naming the file and exit status 1, within 10 seconds
# and 1 GiB of address space, and leave the file byte for byte as it was. A comment that looks
# like a key stays a comment, and comments at the end of a line survive a rewrite.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"
e2e_require "python3 with tomllib" python3 -c 'import tomllib'

# The shim runs on a simulated host, so that the tracker files it touches on failure stay in it.
host_build "$E2E_TMP/host"
bounded() { (ulimit -v 1048576 && timeout 10 "$@"); }
shim() { bounded "$SIMHOST" run "$HOST" -- "$SHIM" "$@"; }
# Here vxu-ctk runs outside the host, within the same bounds.
ctk() { bounded "$CTK" "$@"; }
toolkit_config_home "$E2E_TMP/xdg"
config=$TOOLKIT_CONFIG
stub=$(printf '#!/bin/sh\necho "$@" >"%s"\n' "$E2E_TMP/ran" | e2e_program stand-in-runc)

# expect_failure WHAT WANT-IN-STDERR COMMAND...: exit status 1, the message, the file untouched.
expect_failure() {
  local what=$1 want=$2 status=0
  shift 2
  cp "$config" "$E2E_TMP/before"
  "$@" >"$E2E_TMP/out" 2>"$E2E_TMP/err" || status=$?
  assert_eq 1 "$status" "$what: exit status"
  assert_contains "$(cat "$E2E_TMP/err")" "$want" "$what: standard error"
  cmp -s "$config" "$E2E_TMP/before" || fail "$what: config.toml changed"
}

# Tens of thousands of dotted levels in a header (about 100 KB), in a key, and in a value.
deep=$(python3 -c 'print("a." * 50000 + "a")')
nested="$config: TOML nested deeper than 64 levels at line 2"
for form in "[$deep]" "$deep = 1" "v = $(python3 -c 'print("[" * 50000 + "]" * 50000)')" \
  "v = $(python3 -c 'print("{a = " * 20000 + "1" + "}" * 20000)')"; do
  printf '[vxu-container-runtime]\n%s\n' "$form" >"$config"
  expect_failure "runtime state, ${form:0:12}" "$nested" shim state c1
  expect_failure "config --in-place, ${form:0:12}" "$nested" ctk config --in-place --set vxu-container-runtime.mode=cdi
done
[[ ! -e "$E2E_TMP/ran" ]] || fail "the low-level runtime was started on a refused file"

# The same depth inside comments (800 KB) is only a comment.
printf '[vxu-container-runtime]
#%s = 1
#[%s]
runtimes = ["%s"]
'   "$(python3 -c 'print("a." * 400000 + "a")')" "$deep" "$stub" >"$config"
shim state c1 >/dev/null 2>"$E2E_TMP/err" || fail "the runtime rejects deep comments: $(head -c 300 "$E2E_TMP/err")"
assert_eq "state c1" "$(cat "$E2E_TMP/ran")" "the runtime ran the configured low-level runtime"
rm -f "$E2E_TMP/ran"
ctk config >/dev/null 2>"$E2E_TMP/err" || fail "vxu-ctk config rejects deep comments: $(head -c 300 "$E2E_TMP/err")"

# A FIFO in the file's place fails at once instead of waiting for a writer; a link to a device
# fails instead of reading without end.
special_fails() {
  local what=$1 status=0
  shift
  "$@" >/dev/null 2>"$E2E_TMP/err" || status=$?
  assert_eq 1 "$status" "$what: exit status"
  assert_contains "$(cat "$E2E_TMP/err")" "read $config: not a regular file" "$what: standard error"
}
rm -f "$config" && mkfifo "$config"
special_fails "runtime state, FIFO" shim state c1
special_fails "config, FIFO" ctk config --in-place
[[ -p "$config" ]] || fail "the FIFO was replaced"
rm -f "$config" && ln -s /dev/zero "$config"
special_fails "config, link to /dev/zero" ctk config --in-place
[[ -L "$config" ]] || fail "the link was replaced"
rm -f "$config"

# A --set value that is not UTF-8 is refused before anything is written.
printf '[vxu-container-runtime]\nmode = "legacy"\n' >"$config"
expect_failure "non-UTF-8 text" 'is not valid UTF-8' ctk config --in-place --set $'vxu-ctk.path=/opt/\xff\xfe/vxu-ctk'
expect_failure "non-UTF-8 list" 'is not valid UTF-8' ctk config --in-place --set $'vxu-container-runtime.runtimes=runc:\xc3'

# Comments that look like dotted keys or headers stay comments; line-end comments stay on their line.
cat >"$config" <<TOML
[vxu-container-runtime]
# log-level.note = "x"
#runtimes.extra = ["y"]
mode = "legacy"   # trailing
runtimes = ["$stub"] # the stand-in

# [vxu-container-runtime.log-level]
# inner = 1
TOML
ctk config --in-place --set accept-zmr-visible-devices-as-volume-mounts 2>"$E2E_TMP/err" ||
  fail "config --in-place on a commented file: $(cat "$E2E_TMP/err")"
text=$(cat "$config")
assert_contains "$text" $'#log-level.note = "x"\n#runtimes.extra = ["y"]\nmode = "legacy" #trailing\n' "rewritten file"
assert_contains "$text" "runtimes = [\"$stub\"] #the stand-in" "rewritten file"
assert_contains "$text" $'\n#[vxu-container-runtime.log-level]\n#inner = 1\n' "rewritten file"
assert_eq 'True legacy ["'"$stub"'"] ' "$(python3 -c '
import sys, tomllib
file = tomllib.load(open(sys.argv[1], "rb"))
t = file["vxu-container-runtime"]
print(file["accept-zmr-visible-devices-as-volume-mounts"], t["mode"],
      str(t["runtimes"]).replace("'"'"'", "\""), " ".join(k for k in t if k not in ("mode", "runtimes")))' "$config")" "values read by tomllib"
cp "$config" "$E2E_TMP/rewritten"
ctk config --in-place || fail "a second rewrite"
cmp -s "$config" "$E2E_TMP/rewritten" || fail "a second rewrite changed the file: $(diff "$E2E_TMP/rewritten" "$config")"
shim state c1 >/dev/null 2>"$E2E_TMP/err" || fail "the runtime rejects the rewritten file: $(cat "$E2E_TMP/err")"
assert_eq "state c1" "$(cat "$E2E_TMP/ran")" "the runtime ran the configured low-level runtime"
echo "PASS"
