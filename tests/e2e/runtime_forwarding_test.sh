#!/usr/bin/env bash
# The low-level runtime receives the shim's command line with only the program name replaced, and
# the version flag prints the shim's version lines before the low-level runtime's own.
source "$(dirname "$0")/lib.sh"
source "$E2E_DIR/host_lib.sh"

# The shim runs on a simulated host, so that the tracker files it touches on failure stay in it.
host_build "$E2E_TMP/host"
toolkit_config_home "$E2E_TMP/xdg"
config=$TOOLKIT_CONFIG

# A stand-in runtime that records its argument vector, one argument per line.
stub=$(e2e_program recording-runc <<'SH'
#!/bin/sh
printf '%s\n' "$0" "$@" >"$RECORD_FILE"
if [ "$1" = "--version" ]; then echo "recording-runc version 0.0.1"; fi
SH
)
export RECORD_FILE=$E2E_TMP/record

use_runtimes() { printf '[vxu-container-runtime]\nruntimes = [%s]\n' "$1" >"$config"; }
recorded() { cat "$RECORD_FILE"; }
expect_forwarded() {
  local want
  want=$(printf '%s\n' "$stub" "${@:2}")
  rm -f "$RECORD_FILE"
  shim "${@:2}" >/dev/null || fail "shim failed for: $*"
  assert_eq "$want" "$(recorded)" "$1"
}

use_runtimes "\"$E2E_TMP/nowhere/runc\", \"$stub\""
expect_forwarded "odd arguments" --root "/run/x y" state "a b" '--flag=$HOME' ''
expect_forwarded "kill with a signal last" kill vxu-e2e-forward-$$ SIGTERM

bundle=$E2E_TMP/bundle
e2e_make_bundle "$bundle"
expect_forwarded "create" --log "$E2E_TMP/log.txt" create --bundle "$bundle" vxu-e2e-forward-$$
assert_contains "$(cat "$E2E_TMP/log.txt")" "Applied required modification to OCI specification" "text log"

# A bare name is searched on PATH.
use_runtimes '"recording-runc"'
PATH=$E2E_TMP/bin:$PATH expect_forwarded "runtime found on PATH" delete vxu-e2e-forward-$$

use_runtimes "\"$stub\""
rm -f "$RECORD_FILE"
out=$(shim --version) || fail "--version failed"
mapfile -t lines <<<"$out"
[[ "${lines[0]}" =~ ^"ZMR Container Runtime version "[^[:space:]]+$ ]] || fail "first version line: ${lines[0]}"
spec_line=-1
for i in "${!lines[@]}"; do [[ "${lines[i]}" == "spec: 1.2.1" ]] && spec_line=$i; done
((spec_line > 0)) || fail "no spec line in: $out"
assert_eq "" "${lines[spec_line + 1]}" "line after the spec line"
assert_eq "recording-runc version 0.0.1" "${lines[spec_line + 2]}" "low-level runtime version"
assert_eq "$(printf '%s\n' "$stub" --version)" "$(recorded)" "version forwarded"
echo "PASS: runtime forwarding"
