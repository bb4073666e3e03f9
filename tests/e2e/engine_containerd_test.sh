#!/usr/bin/env bash
# vxu-ctk runtime configure --runtime containerd against containerd itself: every file written is
# one that `containerd config dump` accepts, and containerd sees the runtime zmr with its binary.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require "containerd" command -v containerd
e2e_require "engine_edit_tool" test -x "$VXU_BIN/engine_edit_tool"
e2e_require "python3 with tomllib" python3 -c 'import tomllib'
CTK=$VXU_BIN/vxu-ctk
EDIT=$VXU_BIN/engine_edit_tool

# Prints what containerd makes of the file: the CRI plugin's default runtime name, then KEY of
# the options of runtime zmr ("-" where there is none).
containerd_view() {
  local file=$1 key=${2:-BinaryName} dump
  dump=$(containerd --config "$file" config dump 2>"$E2E_TMP/dump.err") ||
    fail "containerd rejects $file: $(cat "$E2E_TMP/dump.err")"$'\n'"$(cat "$file")"
  python3 -c '
import sys, tomllib
cri = tomllib.loads(sys.stdin.read())["plugins"]["io.containerd.grpc.v1.cri"]["containerd"]
zmr = cri.get("runtimes", {}).get("zmr")
value = "-" if zmr is None else zmr.get("options", {}).get(sys.argv[1], "-")
print(cri.get("default_runtime_name", ""), str(value).lower() if isinstance(value, bool) else value)' "$key" <<<"$dump"
}

configure() { "$CTK" runtime configure --runtime containerd "$@" 2>>"$E2E_TMP/log"; }

# An empty start: the default runtime path becomes the installed one.
file=$E2E_TMP/empty/config.toml
configure --config "$file" || fail "configure on a missing file"
assert_eq "runc /usr/bin/vxu-container-runtime" "$(containerd_view "$file")" "empty start"
assert_contains "$(cat "$file")" "version = 2"

# Version 1: the CRI table is "cri"; the runc runtime is the template.
file=$E2E_TMP/v1.toml
cat >"$file" <<'TOML'
[plugins.cri]
  stream_server_port = "10010"
[plugins.cri.containerd]
  snapshotter = "overlayfs"
[plugins.cri.containerd.runtimes.runc]
  runtime_type = "io.containerd.runc.v2"
[plugins.cri.containerd.runtimes.runc.options]
  SystemdCgroup = true
TOML
configure --config "$file" --set-as-default --runtime-path /opt/vxu/bin/vxu-container-runtime ||
  fail "configure on version 1"
assert_eq "zmr /opt/vxu/bin/vxu-container-runtime" "$(containerd_view "$file")" "version 1"
assert_eq "zmr true" "$(containerd_view "$file" SystemdCgroup)" "version 1 template"
assert_contains "$(cat "$file")" "version = 1"

# Version 2, the Debian default file with a runc runtime, an override and CDI.
file=$E2E_TMP/v2.toml
cat >"$file" <<'TOML'
version = 2

[plugins]
  [plugins."io.containerd.grpc.v1.cri"]
    [plugins."io.containerd.grpc.v1.cri".cni]
      bin_dir = "/usr/lib/cni"
      conf_dir = "/etc/cni/net.d"
    [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
      runtime_type = "io.containerd.runc.v2"
      [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
        SystemdCgroup = false
  [plugins."io.containerd.internal.v1.opt"]
    path = "/var/lib/containerd/opt"
TOML
RUNTIME_CONFIG_OVERRIDE='{"options": {"SystemdCgroup": true}, "pod_annotations": ["vxu.com/*"]}' \
  configure --config "$file" --cdi.enabled || fail "configure on version 2"
assert_eq "runc /usr/bin/vxu-container-runtime" "$(containerd_view "$file")" "version 2"
assert_eq "runc true" "$(containerd_view "$file" SystemdCgroup)" "override"
dump=$(containerd --config "$file" config dump 2>/dev/null)
assert_contains "$dump" 'pod_annotations = ["vxu.com/*"]' "override of a runtime key"
assert_contains "$dump" 'path = "/var/lib/containerd/opt"' "other plugins"
assert_contains "$(cat "$file")" "enable_cdi = true"

# Add then remove: back to a file containerd accepts without the runtime; an empty file goes away.
"$EDIT" containerd "$file" add zmr2 /rt2 default remove zmr remove zmr2 2>>"$E2E_TMP/log" ||
  fail "add then remove"
assert_eq "runc -" "$(containerd_view "$file")" "after removal"
assert_not_contains "$(cat "$file")" "zmr"
file=$E2E_TMP/gone.toml
: >"$file"
"$EDIT" containerd "$file" add zmr /rt default remove zmr 2>>"$E2E_TMP/log" || fail "add then remove"
[[ ! -e "$file" ]] || fail "an emptied file is removed, found: $(cat "$file")"

# --remove through the command: the runtime and its being the default go, the rest stays; a
# second removal finds nothing to do and leaves the file.
file=$E2E_TMP/remove.toml
cp "$E2E_TMP/v2.toml" "$file"
configure --config "$file" --set-as-default || fail "configure before removal"
assert_eq "zmr /usr/bin/vxu-container-runtime" "$(containerd_view "$file")" "before removal"
configure --config "$file" --remove || fail "remove"
assert_eq "runc -" "$(containerd_view "$file")" "after --remove"
assert_not_contains "$(cat "$file")" "zmr"
assert_contains "$(cat "$file")" 'path = "/var/lib/containerd/opt"'
cp "$file" "$E2E_TMP/removed"
configure --config "$file" --remove || fail "second remove"
assert_contains "$(tail -1 "$E2E_TMP/log")" "does not name the runtime zmr; nothing to remove"
cmp -s "$file" "$E2E_TMP/removed" || fail "a removal with nothing to remove changed the file"

# A file that switches the CRI plugin off is configured, with a warning naming the fix.
file=$E2E_TMP/nocri.toml
printf 'version = 2\ndisabled_plugins = ["io.containerd.grpc.v1.cri"]\n' >"$file"
configure --config "$file" || fail "configure with CRI disabled"
assert_contains "$(cat "$E2E_TMP/log")" 'disables the CRI plugin (disabled_plugins holds \"io.containerd.grpc.v1.cri\")'
assert_contains "$(cat "$E2E_TMP/log")" 'remove \"io.containerd.grpc.v1.cri\" from disabled_plugins'
containerd --config "$file" config dump >/dev/null 2>&1 || fail "containerd rejects $file"

# Version 3, as containerd 2 writes it: the runtime goes below the CRI runtime plugin, the file
# stays version 3, a second run changes nothing, --remove takes it out again. Only containerd 2
# reads such a file; with an older containerd the file is checked as TOML.
file=$E2E_TMP/v3.toml
cat >"$file" <<'TOML'
version = 3
# The site's drop-in files.
imports = ['/etc/containerd/conf.d/*.toml']

[plugins]
  [plugins.'io.containerd.cri.v1.images']
    snapshotter = 'overlayfs'
  [plugins.'io.containerd.cri.v1.runtime']
    enable_cdi = true
    [plugins.'io.containerd.cri.v1.runtime'.containerd]
      default_runtime_name = 'runc'
      [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes]
        [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes.runc]
          runtime_type = 'io.containerd.runc.v2'
          sandboxer = 'podsandbox'
          [plugins.'io.containerd.cri.v1.runtime'.containerd.runtimes.runc.options]
            SystemdCgroup = true
TOML
v3_view() {
  python3 -c '
import sys, tomllib
tree = tomllib.load(open(sys.argv[1], "rb"))
cri = tree["plugins"]["io.containerd.cri.v1.runtime"]
zmr = cri["containerd"].get("runtimes", {}).get("zmr", {})
print(tree["version"], cri["containerd"].get("default_runtime_name", "-"), zmr.get("sandboxer", "-"),
      zmr.get("options", {}).get("BinaryName", "-"), zmr.get("options", {}).get("SystemdCgroup", "-"),
      "io.containerd.grpc.v1.cri" in tree["plugins"], tree["imports"][0])' "$1"
}
configure --config "$file" --set-as-default --cdi.enabled || fail "configure on version 3"
assert_eq "3 zmr podsandbox /usr/bin/vxu-container-runtime True False /etc/containerd/conf.d/*.toml" \
  "$(v3_view "$file")" "version 3"
assert_contains "$(cat "$file")" "# The site's drop-in files."
cp "$file" "$E2E_TMP/v3.once"
configure --config "$file" --set-as-default --cdi.enabled || fail "second configure on version 3"
cmp -s "$file" "$E2E_TMP/v3.once" || fail "a second run changed the version 3 file"
if [[ $(containerd --version | awk '{print $3}') == [2-9].* ]]; then
  containerd --config "$file" config dump >/dev/null 2>"$E2E_TMP/dump.err" ||
    fail "containerd rejects $file: $(cat "$E2E_TMP/dump.err")"
else
  echo "note: containerd $(containerd --version | awk '{print $3}') reads no version 3 file; checked as TOML"
fi
configure --config "$file" --remove || fail "remove on version 3"
assert_eq "3 - - - - False /etc/containerd/conf.d/*.toml" "$(v3_view "$file")" "version 3 after --remove"
assert_not_contains "$(cat "$file")" "zmr"
printf 'version = 4\n' >"$E2E_TMP/v4.toml"
if configure --config "$E2E_TMP/v4.toml"; then fail "version 4 accepted"; fi
assert_contains "$(tail -1 "$E2E_TMP/log")" "unsupported config version: 4"

# A relative path is refused; malformed input leaves the file as it was.
file=$E2E_TMP/v2.toml
cp "$file" "$E2E_TMP/before"
if configure --config "$file" --runtime-path bin/rt; then fail "relative path accepted"; fi
assert_contains "$(tail -1 "$E2E_TMP/log")" 'the ZMR runtime path \"bin/rt\" is not an absolute path'
if RUNTIME_CONFIG_OVERRIDE='["options"]' configure --config "$file"; then fail "array override"; fi
assert_contains "$(tail -1 "$E2E_TMP/log")" "unable to parse config overrides"
printf 'version = "2"\n' >"$E2E_TMP/text-version.toml"
if configure --config "$E2E_TMP/text-version.toml"; then fail "text version accepted"; fi
assert_contains "$(tail -1 "$E2E_TMP/log")" "unsupported type for version field: 2"
assert_eq 'version = "2"' "$(cat "$E2E_TMP/text-version.toml")" "text version file"
cmp -s "$file" "$E2E_TMP/before" || fail "a failed configure changed the file"

# A dry run prints what would be written and leaves the file.
out=$(configure --config "$file" --dry-run --set-as-default) || fail "dry run"
cmp -s "$file" "$E2E_TMP/before" || fail "a dry run changed the file"
printf '%s\n' "$out" >"$E2E_TMP/dry.toml"
assert_eq "zmr /usr/bin/vxu-container-runtime" "$(containerd_view "$E2E_TMP/dry.toml")" "dry run"

# Without --config the engine's own file is read; a dry run leaves it alone.
if [[ -f /etc/containerd/config.toml ]]; then
  sum=$(sha256sum /etc/containerd/config.toml)
  "$CTK" runtime configure --runtime containerd --dry-run >/dev/null 2>"$E2E_TMP/log" || fail "dry run on /etc/containerd/config.toml"
  assert_contains "$(cat "$E2E_TMP/log")" "Loading config from /etc/containerd/config.toml"
  assert_eq "$sum" "$(sha256sum /etc/containerd/config.toml)" "/etc/containerd/config.toml after a dry run"
fi
echo "PASS"
