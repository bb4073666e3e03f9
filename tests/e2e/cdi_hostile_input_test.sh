#!/usr/bin/env bash
# Hostile input on a simulated two-device host. In /etc/cdi, beside the generated specification:
# a 68 KB YAML file whose aliases would expand to 64 MiB, a FIFO and a link to /dev/zero named
# *.yaml, and a JSON file with a duplicated key. `vxu-ctk cdi list` and the shim's CDI-mode create
# each end within seconds under a 512 MiB address-space limit, name every bad file with its error,
# still use the good file, and change no file. `vxu-ctk cdi generate` with a management tool that
# hangs, or that leaves a child holding its output, fails with a clear error after the deadline
# and writes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$E2E_DIR/host_lib.sh"

host_build "$E2E_TMP/host" --devices 2
toolkit_config auto
host_cdi_spec

cdi=$HOST/etc/cdi
{
  printf 'cdiVersion: "0.3.0"\nkind: bad.com/kpx\nannotations: {a: &a "%s"}\ndevices: [' \
    "$(head -c 65536 /dev/zero | tr '\0' x)"
  for ((i = 0; i < 1024; i++)); do printf '*a, '; done
  printf ']\n'
} >"$cdi/bomb.yaml"
mkfifo "$cdi/fifo.yaml"
ln -s /dev/zero "$cdi/zero.yaml"
cat >"$cdi/dup.json" <<'EOF'
{"cdiVersion": "0.3.0", "kind": "dup.com/kpx", "kind": "other.com/kpx",
 "devices": [{"name": "a", "containerEdits": {"env": ["A=1"]}}]}
EOF
fingerprint() { (cd "$cdi" && find . -printf '%p %y %s %l\n' | sort && sha256sum qo.yaml bomb.yaml dup.json); }
before=$(fingerprint)

# bounded CMD...: CMD on the host with 512 MiB of address space and 30 seconds; prints the
# seconds it took on the last line of $E2E_TMP/seconds.
bounded() {
  local started=$SECONDS status=0
  on_host sh -c 'ulimit -v 524288; exec timeout 30 "$@"' sh "$@" || status=$?
  echo $((SECONDS - started)) >"$E2E_TMP/seconds"
  return $status
}

bad_file_errors() {
  local log=$1
  assert_contains "$log" "/etc/cdi/bomb.yaml\\\": document too large: more than 33554432 bytes of text" "$2: the alias bomb"
  assert_contains "$log" "read /etc/cdi/fifo.yaml: not a regular file" "$2: the FIFO"
  assert_contains "$log" "read /etc/cdi/zero.yaml: not a regular file" "$2: the link to /dev/zero"
  assert_contains "$log" "/etc/cdi/dup.json\\\": duplicate key \\\"kind\\\"" "$2: the duplicated key"
}

# --- cdi list: per-file errors, the good file still listed ---------------------------------------
out=$(bounded "$CTK" cdi list 2>"$E2E_TMP/list.log") || fail "cdi list failed: $(cat "$E2E_TMP/list.log")"
(($(cat "$E2E_TMP/seconds") <= 5)) || fail "cdi list took $(cat "$E2E_TMP/seconds") s"
assert_contains "$out" "qo.com/kpx=1" "cdi list still lists the generated file"
assert_not_contains "$out" "bad.com" "cdi list"
bad_file_errors "$(cat "$E2E_TMP/list.log")" "cdi list"

# --- the shim's CDI mode: the good file's device injected ----------------------------------------
bundle=$E2E_TMP/bundle
host_bundle "$bundle" VXU_VISIBLE_DEVICES=qo.com/kpx=1
started=$SECONDS
shim_create "vxu-e2e-hostile-$$" "$bundle"
(($(($SECONDS - started)) <= 10)) || fail "create took $((SECONDS - started)) s"
[[ "$(cat "$bundle/create.rc")" == 0 ]] || fail "create in CDI mode: $(cat "$bundle/create.err")"
assert_contains "$(cat "$bundle/create.log")" "Auto-detected mode as 'cdi'" "the shim's mode"
assert_contains "$(spec_value "$bundle" "[d['path'] for d in spec['linux']['devices']]")" \
  "${SIMHOST_CARD_NODES##* }" "the injected node of device 1"
assert_eq "$before" "$(fingerprint)" "the CDI directory after reading it"

# --- cdi generate with a management tool that does not finish ------------------------------------
smi=$HOST/opt/tarvex/bin/qo-smi
mv "$smi" "$smi.real"
e2e_on_exit "[ ! -s '$HOST/child.pid' ] || kill \$(cat '$HOST/child.pid') 2>/dev/null"
for stand_in in hangs leaves-a-child; do
  case $stand_in in
  hangs) printf '#!/bin/sh\nexec sleep 60\n' >"$smi" ;;
  leaves-a-child)
    printf '#!/bin/sh\nsleep 60 &\necho $! >"$SIMHOST_ROOT/child.pid"\nexec "$0.real" "$@"\n' >"$smi" ;;
  esac
  chmod 755 "$smi"
  status=0
  bounded "$CTK" cdi generate --output /etc/cdi/new.yaml 2>"$E2E_TMP/gen.log" || status=$?
  assert_eq 1 "$status" "generate with a tool that $stand_in: exit status"
  log=$(cat "$E2E_TMP/gen.log")
  case $stand_in in
  hangs)
    assert_contains "$log" "error running command: timed out after 10s" "a tool that hangs"
    (($(cat "$E2E_TMP/seconds") <= 15)) || fail "generate took $(cat "$E2E_TMP/seconds") s" ;;
  leaves-a-child)
    assert_contains "$log" "error running command: output still open 1s after exit" "a tool that leaves a child"
    (($(cat "$E2E_TMP/seconds") <= 5)) || fail "generate took $(cat "$E2E_TMP/seconds") s" ;;
  esac
  [[ ! -e $cdi/new.yaml ]] || fail "generate wrote a file although the tool failed"
done
echo "PASS: hostile CDI input and a management tool that does not finish"
