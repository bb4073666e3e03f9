#!/usr/bin/env bash
# vxu-docker knows every option of the installed docker and podman clients: each option that
# their help shows for the client itself, for run and create and for "pod create" and "pod clone",
# placed with a value (or none, for a switch) before a volume, leaves that volume rewritten; so do
# the hidden options that take a value. An option the wrapper does not know stops it with one line
# and status 125, before the client starts.
source "$(dirname "$0")/lib.sh"
e2e_require_root
e2e_require "setpriv" command -v setpriv
e2e_require "docker client" test -x /usr/bin/docker
e2e_require "podman client" test -x /usr/bin/podman

nobody=65534
work=$E2E_TMP/options
mkdir -p "$work/bin" "$work/out"
chmod 755 "$E2E_TMP" "$work" "$work/bin"
chmod 777 "$work/out"
cp "$VXU_BIN/vxu-docker" "$work/bin/docker"
cat >"$work/bin/sdocker" <<'SH'
#!/bin/sh
printf '%s ' "$@" >"$OUT/args"
SH
chmod 755 "$work/bin/sdocker"

# wrapped ARGS...: runs the wrapper as a user who cannot write /etc; prints what the client got.
wrapped() {
  rm -f "$work/out/args"
  setpriv --reuid=$nobody --regid=$nobody --clear-groups env OUT="$work/out" \
    "$work/bin/docker" "$@" </dev/null 2>"$work/out/stderr" ||
    fail "wrapper failed for [$*]: $(cat "$work/out/stderr")"
  cat "$work/out/args"
}

# options_of: reads a client's help and prints "value NAME" or "switch NAME" for each of its
# options, long names and letters alike. An option that takes a value shows its type after one
# blank ("--name string", "-m, --memory <number>[<unit>]"); a switch's description follows after
# several.
options_of() {
  awk 'match($0, /^ +-/) && RLENGTH <= 7 {
    line = substr($0, RLENGTH)
    letter = ""
    if (line ~ /^-[A-Za-z0-9], /) { letter = substr(line, 1, 2); line = substr(line, 5) }
    if (!match(line, /^--[a-z0-9-]+/)) next
    name = substr(line, 1, RLENGTH)
    kind = substr(line, RLENGTH + 1) ~ /^ [^ ]/ ? "value" : "switch"
    print kind, name
    if (letter != "") print kind, letter
  }'
}

# check_level WHAT BEFORE AFTER < help: every option of the help, with "val" after it if it takes
# a value, between the arguments BEFORE and AFTER; the volume in AFTER must come out read-only.
check_level() {
  local what=$1 before=$2 after=$3 kind name value count=0
  while read -r kind name; do
    value=()
    [[ $kind == value ]] && value=(val)
    # shellcheck disable=SC2086 # BEFORE and AFTER are lists of words
    assert_contains "$(wrapped $before "$name" "${value[@]}" $after)" "/etc:/x:ro" \
      "$what: $kind $name"
    count=$((count + 1))
  done < <(options_of)
  ((count > 10)) || fail "$what: only $count options read from the help"
}

for client in /usr/bin/docker /usr/bin/podman; do
  check_level "$client" "" "run -v /etc:/x img" < <($client --help 2>&1)
  check_level "$client run" "run" "-v /etc:/x img" < <($client run --help 2>&1)
  check_level "$client create" "create" "-v /etc:/x img" < <($client create --help 2>&1)
done
for verb in create clone; do
  check_level "podman pod $verb" "pod $verb" "-v /etc:/x" < <(/usr/bin/podman pod $verb --help 2>&1)
done

# Hidden options of podman that take a value, before the command and in the command's options.
assert_eq "run --systemd always -v /etc:/x:ro img " \
  "$(wrapped run --systemd always -v /etc:/x img)" "--systemd"
assert_eq "create --signature-policy /p.json -v /etc:/x:ro img " \
  "$(wrapped create --signature-policy /p.json -v /etc:/x img)" "--signature-policy"
assert_eq "--registries-conf /r.conf --network-backend cni run -v /etc:/x:ro img " \
  "$(wrapped --registries-conf /r.conf --network-backend cni run -v /etc:/x img)" \
  "the client's hidden options"
assert_eq "run --registries-conf /r.conf --network-backend cni -v /etc:/x:ro img " \
  "$(wrapped run --registries-conf /r.conf --network-backend cni -v /etc:/x img)" \
  "podman's common options after the command"
assert_eq "pod create --name p -v /etc:/x:ro " "$(wrapped pod create --name p -v /etc:/x)" \
  "pod create"

# An unknown option: one line naming it, status 125, and no client.
for line in "run --bogus x -v /etc:/x img" "--bogus run -v /etc:/x img" "run -itZ -v /etc:/x img"; do
  rm -f "$work/out/args"
  set +e
  # shellcheck disable=SC2086 # a list of words
  setpriv --reuid=$nobody --regid=$nobody --clear-groups env OUT="$work/out" \
    "$work/bin/docker" $line </dev/null 2>"$work/out/stderr"
  status=$?
  set -e
  assert_eq 125 "$status" "status for [$line]"
  [[ ! -e $work/out/args ]] || fail "the client started for [$line]"
  assert_eq 1 "$(wc -l <"$work/out/stderr")" "lines on standard error for [$line]"
  case $line in
    *--bogus*) option=--bogus ;;
    *) option=-Z ;;
  esac
  assert_contains "$(cat "$work/out/stderr")" "vxu-docker: unknown option $option;" "message"
done
echo "docker wrapper client options: all checks passed"
