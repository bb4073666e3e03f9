#!/usr/bin/env bash
# The command-line frame of vxu-ctk and vxu-cdi-hook as built: names and versions, the order of the
# commands, the level rule of the global options and their environment variables ("quiet" wins),
# one error line and status 1 on failure, and "vxu-ctk hook" behaving like vxu-cdi-hook.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
ctk=$VXU_BIN/vxu-ctk
hook=$VXU_BIN/vxu-cdi-hook

assert_contains "$("$ctk" --version)" "Q-7100 ZMR Container Toolkit CLI version " "vxu-ctk version"
assert_contains "$("$hook" -v)" "Q-7100 ZMR CDI Hook version " "vxu-cdi-hook version"
commands=$("$ctk" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}' | tr '\n' ' ')
assert_eq "rootless vxu-tracker runtime config hook cdi info help, " "$commands" "vxu-ctk commands in order"
commands=$("$ctk" hook | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 && NF {print $1}' | tr '\n' ' ')
assert_eq "create-symlinks chmod reserve-vxus release-vxus help, " "$commands" "hook commands in order"

# A bundle and its state, for hook runs without a runtime.
make_bundle() {
  local dir=$1
  mkdir -p "$dir/rootfs/dev/dri"
  chmod 700 "$dir/rootfs/dev/dri"
  echo '{"ociVersion":"1.0.2","root":{"path":"rootfs"}}' >"$dir/config.json"
  printf '{"ociVersion":"1.0.2","id":"c","status":"creating","bundle":"%s"}' "$dir" >"$dir/state.json"
}
make_bundle "$E2E_TMP/levels"

# levels ENV... -- PROGRAM ARGS...: the levels of the lines that one create-symlinks run logs (an
# info line per link, a debug line for the repeated link).
levels() {
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  rm -rf "$E2E_TMP/levels/rootfs/opt"
  env -u ZMR_CTK_DEBUG -u ZMR_CTK_QUIET -u ZMR_CDI_DEBUG -u ZMR_CDI_QUIET "${env[@]}" "$@" \
    create-symlinks --link /a::/opt/a --link /a::/opt/a --container-spec "$E2E_TMP/levels/state.json" 2>&1 |
    sed -n 's/.* level=\([a-z]*\) .*/\1/p' | sort -u | tr '\n' ' '
}
assert_eq "info " "$(levels -- "$ctk" hook)" "no option"
assert_eq "debug info " "$(levels -- "$ctk" -d hook)" "-d"
assert_eq "debug info " "$(levels ZMR_CTK_DEBUG=true -- "$ctk" hook)" "ZMR_CTK_DEBUG"
assert_eq "" "$(levels ZMR_CTK_QUIET=true -- "$ctk" --debug hook)" "ZMR_CTK_QUIET with --debug"
assert_eq "" "$(levels -- "$ctk" -d --quiet hook)" "--quiet with -d"
assert_eq "debug info " "$(levels -- "$hook" --debug)" "vxu-cdi-hook --debug"
assert_eq "" "$(levels ZMR_CDI_QUIET=1 -- "$hook" -d)" "ZMR_CDI_QUIET with -d"
assert_eq "info " "$(levels ZMR_CTK_QUIET=true -- "$hook")" "vxu-cdi-hook ignores ZMR_CTK_QUIET"

# A failing command: one error line, status 1.
status=0
err=$("$ctk" hook chmod --mode 9 --path /dev/dri 2>&1 >/dev/null) || status=$?
assert_eq 1 "$status" "exit status of a failing command"
assert_eq 1 "$(wc -l <<<"$err")" "error lines"
assert_contains "$err" 'level=error msg="failed to parse mode as octal: strconv.ParseUint: parsing \"9\": invalid syntax"' \
  "error line"
status=0
err=$("$ctk" --nosuch vxu-tracker 2>&1) || status=$?
assert_eq 1 "$status" "exit status of an unknown option"
assert_contains "$err" "level=error" "unknown option"

# "vxu-ctk hook chmod" and "vxu-cdi-hook chmod" with the same arguments have the same effect.
for program in ctk hook; do
  dir=$E2E_TMP/chmod-$program
  make_bundle "$dir"
  mkdir -p "$dir/rootfs/done"
  chmod 755 "$dir/rootfs/done"
  if [[ $program == ctk ]]; then run=("$ctk" -d hook); else run=("$hook" -d); fi
  "${run[@]}" chmod --mode 755 --path /dev/dri --path /done --path /missing <"$dir/state.json" \
    2>&1 | sed -e 's/^time="[^"]*" //' -e "s|$dir|BUNDLE|g" >"$E2E_TMP/log-$program"
  stat -c %a "$dir/rootfs/dev/dri" >>"$E2E_TMP/log-$program"
done
assert_eq "$(cat "$E2E_TMP/log-hook")" "$(cat "$E2E_TMP/log-ctk")" "vxu-ctk hook chmod against vxu-cdi-hook chmod"
assert_contains "$(cat "$E2E_TMP/log-ctk")" 'Skipping path \"BUNDLE/rootfs/done\": already desired mode' "chmod log"
assert_eq 755 "$(tail -n 1 "$E2E_TMP/log-ctk")" "mode after chmod"
echo "PASS: command-line frame"
