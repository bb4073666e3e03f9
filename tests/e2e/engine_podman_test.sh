#!/usr/bin/env bash
# vxu-ctk runtime configure --runtime podman against Podman itself: every containers.conf written
# is one that `podman info` reads, the runtime is registered by name, with --set-as-default
# Podman's runtime is the shim, and --remove takes it out again. Podman
# runs in a private mount namespace in which /usr/bin is an overlay holding the shim, with its
# storage, state and network files under the test's directory.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require_root
e2e_require "podman" command -v podman
e2e_require "unshare" command -v unshare
e2e_require "vxu-container-runtime" test -x "$VXU_BIN/vxu-container-runtime"
CTK=$VXU_BIN/vxu-ctk
PODMAN_DIR=$E2E_TMP/podman
mkdir -p "$PODMAN_DIR"/{upper,work,root,runroot,tmp,net}

configure() { "$CTK" runtime configure --runtime podman "$@" 2>"$E2E_TMP/log"; }

# Podman's runtime for the file: its name and path.
podman_view() {
  unshare --mount --propagation private bash -c '
    set -e
    mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$1/upper,workdir=$1/work" /usr/bin
    cp "$2" /usr/bin/vxu-container-runtime
    CONTAINERS_CONF=$3 podman --root "$1/root" --runroot "$1/runroot" --tmpdir "$1/tmp" \
      --network-config-dir "$1/net" info --format "{{.Host.OCIRuntime.Name}} {{.Host.OCIRuntime.Path}}"
  ' bash "$PODMAN_DIR" "$VXU_BIN/vxu-container-runtime" "$1" 2>"$E2E_TMP/podman.err" ||
    fail "podman rejects $1: $(cat "$E2E_TMP/podman.err")"$'\n'"$(cat "$1")"
}

SHIM="zmr /usr/bin/vxu-container-runtime"
REGISTERED='zmr = ["/usr/bin/vxu-container-runtime"]'

# A missing file gains only the runtime: Podman keeps its own default; with --set-as-default the
# shim is Podman's runtime, by its name.
configure --config "$E2E_TMP/plain/containers.conf" || fail "configure: $(cat "$E2E_TMP/log")"
assert_contains "$(cat "$E2E_TMP/log")" "Config file does not exist, using empty config"
assert_eq $'[engine.runtimes]\n'"$REGISTERED" "$(cat "$E2E_TMP/plain/containers.conf")" "a new file"
podman_view "$E2E_TMP/plain/containers.conf" >/dev/null
file=$E2E_TMP/default.conf
configure --config "$file" --set-as-default --cdi.enabled || fail "configure default"
assert_contains "$(cat "$E2E_TMP/log")" "Ignoring cdi.enabled flag for podman"
assert_eq "$SHIM" "$(podman_view "$file")" "default runtime"
assert_contains "$(cat "$file")" 'runtime = "zmr"'
if configure --config "$file" --runtime-path bin/rt; then fail "relative runtime path accepted"; fi
assert_contains "$(cat "$E2E_TMP/log")" 'the ZMR runtime path \"bin/rt\" is not an absolute path'

# The distribution's own file: comments and arrays over several lines survive, and the runtime
# joins its [engine.runtimes].
file=$E2E_TMP/distribution.conf
cp /usr/share/containers/containers.conf "$file"
configure --config "$file" --set-as-default || fail "configure the distribution's file"
assert_eq "$SHIM" "$(podman_view "$file")" "distribution file"
assert_contains "$(cat "$file")" "# The containers configuration file specifies"
assert_contains "$(cat "$file")" "$REGISTERED"

# A file that names its runtime keeps all of it: the runtime is one line more, and only the
# default flag changes the engine's runtime.
file=$E2E_TMP/crun.conf
cat >"$file" <<'TOML'
# site settings
[containers]
log_driver = "k8s-file"
default_capabilities = [
  "CHOWN",
  "KILL",
]

[engine]
runtime = "crun" # the fast one
events_logger = "file"

[engine.runtimes]
crun = ["/usr/bin/crun"]
TOML
cp "$file" "$E2E_TMP/crun.before"
configure --config "$file" || fail "configure crun"
assert_eq "> $REGISTERED" "$(diff "$E2E_TMP/crun.before" "$file" | grep '^[<>]')" "changes to a file with a runtime"
assert_eq "crun" "$(podman_view "$file" | cut -d' ' -f1)" "crun file"
configure --config "$file" --set-as-default || fail "configure crun default"
assert_eq "$SHIM" "$(podman_view "$file")" "crun file with the shim as default"
configure --config "$file" --remove || fail "remove"
assert_not_contains "$(cat "$file")" "zmr"
assert_contains "$(cat "$file")" 'crun = ["/usr/bin/crun"]'
assert_eq "crun /usr/bin/crun" "$(podman_view "$file")" "after removal, Podman's own default"
configure --config "$file" --set-as-default || fail "configure crun default again"

# Removing from a file that does not name the runtime changes nothing.
file=$E2E_TMP/noruntime.conf
printf '[engine]\nevents_logger = "file"\n' >"$file"
configure --config "$file" --remove || fail "remove"
assert_contains "$(cat "$E2E_TMP/log")" "does not name the runtime zmr; nothing to remove"
assert_eq $'[engine]\nevents_logger = "file"' "$(cat "$file")" "file without runtime"
podman_view "$file" >/dev/null

# A dry run prints a file Podman reads and leaves the file; an unreadable file stays as it was.
file=$E2E_TMP/crun.conf
cp "$file" "$E2E_TMP/before"
out=$(configure --config "$file" --dry-run --set-as-default) || fail "dry run"
cmp -s "$file" "$E2E_TMP/before" || fail "a dry run changed the file"
printf '%s\n' "$out" >"$E2E_TMP/dry.conf"
assert_eq "$SHIM" "$(podman_view "$E2E_TMP/dry.conf")" "dry run output"
printf '[engine]\nruntimes = [\n' >"$E2E_TMP/broken.conf"
if configure --config "$E2E_TMP/broken.conf"; then fail "broken file accepted"; fi
assert_contains "$(cat "$E2E_TMP/log")" "unable to read config"
assert_eq $'[engine]\nruntimes = [' "$(cat "$E2E_TMP/broken.conf")" "broken file"

# Without --config the administrator's file, the one Podman reads over its packaged file, is
# read; a dry run leaves both alone.
etc=/etc/containers/containers.conf
before=$(sha256sum /usr/share/containers/containers.conf "$etc" 2>/dev/null || true)
out=$("$CTK" runtime configure --runtime podman --dry-run 2>"$E2E_TMP/log") || fail "dry run on $etc"
if [[ -f $etc ]]; then
  assert_contains "$(cat "$E2E_TMP/log")" "Loading config from $etc"
else
  assert_contains "$(cat "$E2E_TMP/log")" "Config file does not exist, using empty config"
  assert_eq $'[engine.runtimes]\n'"$REGISTERED" "$out" "dry run without $etc"
fi
assert_eq "$before" "$(sha256sum /usr/share/containers/containers.conf "$etc" 2>/dev/null || true)" "the engine's files after a dry run"
echo "PASS"
