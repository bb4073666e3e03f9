#!/usr/bin/env bash
# A host whose management tool reports no device: the merged "all" device has no edits, the CDI
# library refuses the specification, and cdi generate fails without writing anything, to a file
# or to standard output; an existing file stays as it was. A host without the tool fails early.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 0

if out=$(ctk cdi generate --output /etc/cdi/qo.yaml 2>&1); then
  fail "generate succeeded without devices: $out"
fi
assert_contains "$out" 'level=error msg="failed to write spec: refusing to write invalid CDI spec' "error"
assert_contains "$out" 'invalid device \"all\": no container edits' "refusal"
assert_eq "" "$(ls -A "$HOST/etc/cdi")" "files in /etc/cdi"

if out=$(ctk cdi generate 2>"$E2E_TMP/log"); then
  fail "generate to standard output succeeded without devices"
fi
assert_eq "" "$out" "standard output"
assert_contains "$(cat "$E2E_TMP/log")" 'msg="failed to write CDI spec to STDOUT: ' "stdout error"

# A file from an earlier generation survives a failed one whole.
printf 'kept\n' >"$HOST/etc/cdi/qo.yaml"
ctk cdi generate --output /etc/cdi/qo.yaml 2>/dev/null && fail "generate succeeded"
assert_eq "kept" "$(cat "$HOST/etc/cdi/qo.yaml")" "earlier file"
assert_eq "qo.yaml" "$(ls -A "$HOST/etc/cdi")" "files in /etc/cdi"

NOSMI=$E2E_TMP/nosmi
"$SIMHOST" build "$NOSMI" --devices 1 --no-smi >/dev/null
if out=$("$SIMHOST" run "$NOSMI" -- "$VXU_BIN/vxu-ctk" cdi generate --output /etc/cdi/qo.yaml 2>&1); then
  fail "generate succeeded without qo-smi"
fi
assert_contains "$out" 'failed to generate CDI spec: failed to create CDI library: failed to new smi commd: error locating binary: no binary found from qo-smi'
assert_eq "" "$(ls -A "$NOSMI/etc/cdi")" "files in /etc/cdi without qo-smi"

# A failing tool: its output and status are reported.
"$SIMHOST" build "$E2E_TMP/failing" --devices 1 >/dev/null
printf '#!/bin/sh\necho partial; echo broken >&2; exit 3\n' >"$E2E_TMP/failing/opt/tarvex/bin/qo-smi"
if out=$("$SIMHOST" run "$E2E_TMP/failing" -- "$VXU_BIN/vxu-ctk" cdi generate 2>&1); then
  fail "generate succeeded with a failing qo-smi"
fi
assert_contains "$out" 'exec failed: /opt/tarvex/bin/qo-smi --showuniqueid --showbus --showproductname --showserial | stdout: partial\n | stderr: broken\n: error running command: exit status 3'
echo "PASS"
