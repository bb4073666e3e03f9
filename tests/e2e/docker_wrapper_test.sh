#!/usr/bin/env bash
# vxu-docker in front of a stand-in client that records its arguments, run as an unprivileged
# user: unwritable bind volumes become read-only in every spelling, writable ones and other
# command lines pass unchanged, and the exit status is 0 only when the client succeeded.
source "$(dirname "$0")/lib.sh"
e2e_require_root
e2e_require "setpriv" command -v setpriv

nobody=65534
work=$E2E_TMP/docker
mkdir -p "$work/bin" "$work/out" "$work/writable" "$work/unwritable" "$work/cwd/myvol-dir"
chmod 755 "$E2E_TMP" "$work" "$work/bin" "$work/unwritable" "$work/cwd"
chmod 777 "$work/out"
chown "$nobody:$nobody" "$work/writable" "$work/cwd/myvol-dir"
cp "$VXU_BIN/vxu-docker" "$work/bin/docker"
cat >"$work/bin/sdocker" <<'SH'
#!/bin/sh
# Stand-in client: one argument per line, the standard input, then the status it is told to give.
printf '%s\n' "$@" >"$OUT/args"
cat >"$OUT/stdin"
exit "${STANDIN_STATUS:-0}"
SH
chmod 755 "$work/bin/sdocker"

as_nobody() {
  (cd "$work/cwd" && setpriv --reuid=$nobody --regid=$nobody --clear-groups \
    env OUT="$work/out" STANDIN_STATUS="${STANDIN_STATUS:-0}" PATH="$work/bin:/usr/bin:/bin" "$@")
}

# wrapped ARGS... prints the arguments the client received, joined by blanks.
wrapped() {
  rm -f "$work/out/args"
  as_nobody "$work/bin/docker" "$@" </dev/null || fail "wrapper failed for: $*"
  tr '\n' ' ' <"$work/out/args" | sed 's/ $//'
}

w=$work/writable
u=$work/unwritable
assert_eq "run -v $u:/d:ro img" "$(wrapped run -v "$u:/d" img)" "-v unwritable"
assert_eq "run -v $w:/d img" "$(wrapped run -v "$w:/d" img)" "-v writable"
assert_eq "run -v $u:/d:ro -v $u:/d:ro -v $w:/d:rw img" \
  "$(wrapped run -v "$u:/d:rw" -v "$u:/d:z" -v "$w:/d:rw" img)" "mode replaced"
assert_eq "run --volume $u:/d:ro --volume=$u:/d:ro -v$u:/d:ro -v=$u:/d:ro -itv $u:/d:ro img" \
  "$(wrapped run --volume "$u:/d" --volume="$u:/d" -v"$u:/d" -v="$u:/d" -itv "$u:/d" img)" \
  "every spelling"
assert_eq "run --mount type=bind,source=$u,target=/d,readonly --mount=type=bind,src=$w,dst=/d img" \
  "$(wrapped run --mount "type=bind,source=$u,target=/d,readonly=false" --mount="type=bind,src=$w,dst=/d" img)" \
  "--mount"
assert_eq "run -v /nonexistent:/d:ro -v myvol:/d:ro -v myvol-dir:/d -v /anon img" \
  "$(wrapped run -v /nonexistent:/d -v myvol:/d -v myvol-dir:/d -v /anon img)" \
  "missing paths and named volumes"
assert_eq "ps -v $u:/d" "$(wrapped ps -v "$u:/d")" "no run element"
assert_eq "exec c run -v $u:/d:ro" "$(wrapped exec c run -v "$u:/d")" "run anywhere"
assert_eq "run img -v" "$(wrapped run img -v)" "trailing -v"

# Root may write everything: nothing changes.
rm -f "$work/out/args"
OUT=$work/out "$work/bin/docker" run -v "$u:/d" img </dev/null
assert_eq "run -v $u:/d img" "$(tr '\n' ' ' <"$work/out/args" | sed 's/ $//')" "root"

# Through PATH the bare name finds the kept client; the standard input reaches it.
rm -f "$work/out/args"
echo "piped input" | as_nobody docker run -v "$u:/d" img
assert_eq "piped input" "$(cat "$work/out/stdin")" "standard input"
assert_eq "-v" "$(sed -n 2p "$work/out/args")" "found through PATH"

# Exit statuses: only a successful client gives 0.
status_of() {
  set +e
  STANDIN_STATUS=$1 as_nobody "$work/bin/docker" ps </dev/null >/dev/null 2>&1
  local status=$?
  set -e
  echo "$status"
}
assert_eq 0 "$(status_of 0)" "client status 0"
assert_eq 1 "$(status_of 1)" "client status 1"
assert_eq 1 "$(status_of 125)" "client status 125"
ln -s "$work/bin/docker" "$work/bin/nosuchclient"
set +e
output=$(as_nobody "$work/bin/nosuchclient" ps 2>&1 </dev/null)
status=$?
set -e
assert_eq 1 "$status" "missing client"
assert_eq "" "$output" "missing client prints nothing"
echo "docker wrapper: all checks passed"
