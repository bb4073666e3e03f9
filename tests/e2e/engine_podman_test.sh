#!/usr/bin/env bash
# vxu-ctk runtime configure --runtime podman against Podman itself: every containers.conf written
# is one that `podman info` reads, and with --set-as-default Podman's runtime is the shim. Podman
# runs in a private mount namespace in which /usr/bin is an overlay holding the shim, with its
# storage, state and network files under the test's directory.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require_root
e2e_require "podman" command -v podman
e2e_require "unshare" command -v unshare
e2e_require "vxu-container-runtime" test -x "$VXU_BIN/vxu-container-runtime"
e2e_require "engine_edit_tool" test -x "$VXU_BIN/engine_edit_tool"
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

SHIM="/usr/bin/vxu-container-runtime /usr/bin/vxu-container-runtime"

# A missing file gains Podman's base settings, with runc or, as the default, the shim.
configure --config "$E2E_TMP/plain/containers.conf" || fail "configure: $(cat "$E2E_TMP/log")"
assert_contains "$(cat "$E2E_TMP/log")" "Config file does not exist, using empty config"
assert_eq runc "$(podman_view "$E2E_TMP/plain/containers.conf" | cut -d' ' -f1)" "base settings"
file=$E2E_TMP/default.conf
configure --config "$file" --set-as-default --cdi.enabled || fail "configure default"
assert_contains "$(cat "$E2E_TMP/log")" "Ignoring cdi.enabled flag for podman"
assert_eq "$SHIM" "$(podman_view "$file")" "default runtime"
assert_contains "$(cat "$file")" 'runtime = "/usr/bin/vxu-container-runtime"'

# The distribution's own file: comments and arrays over several lines survive.
file=$E2E_TMP/distribution.conf
cp /usr/share/containers/containers.conf "$file"
configure --config "$file" --set-as-default || fail "configure the distribution's file"
assert_eq "$SHIM" "$(podman_view "$file")" "distribution file"
assert_contains "$(cat "$file")" "# The containers configuration file specifies"

# A file that names its runtime keeps all of it; only the default flag changes the runtime.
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
cmp -s "$file" "$E2E_TMP/crun.before" || fail "a file with a runtime changed: $(cat "$file")"
assert_eq "crun" "$(podman_view "$file" | cut -d' ' -f1)" "crun file"
configure --config "$file" --set-as-default || fail "configure crun default"
assert_eq "$SHIM" "$(podman_view "$file")" "crun file with the shim as default"
"$VXU_BIN/engine_edit_tool" podman "$file" remove zmr 2>/dev/null || fail "remove"
assert_not_contains "$(cat "$file")" "[engine.runtimes]"
assert_eq "$SHIM" "$(podman_view "$file")" "after removal"

# Removing from a file without a runtime adds no empty key Podman would refuse.
file=$E2E_TMP/noruntime.conf
printf '[engine]\nevents_logger = "file"\n' >"$file"
"$VXU_BIN/engine_edit_tool" podman "$file" remove zmr 2>/dev/null || fail "remove"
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

# Without --config the engine's own file is read; a dry run leaves it alone.
if [[ -f /usr/share/containers/containers.conf ]]; then
  sum=$(sha256sum /usr/share/containers/containers.conf)
  "$CTK" runtime configure --runtime podman --dry-run >/dev/null 2>"$E2E_TMP/log" || fail "dry run on /usr/share/containers/containers.conf"
  assert_contains "$(cat "$E2E_TMP/log")" "Loading config from /usr/share/containers/containers.conf"
  assert_eq "$sum" "$(sha256sum /usr/share/containers/containers.conf)" "/usr/share/containers/containers.conf after a dry run"
fi
echo "PASS"
