#!/usr/bin/env bash
# vxu-ctk runtime configure keeps an administrator's annotated containerd and CRI-O files
# annotated: whole-line comments, comments at the end of lines and between tables come back in
# their places, keys keep their order, untouched keys their values, and the changed keys stay
# where they were. containerd itself and python3's tomllib read the result.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require "containerd" command -v containerd
e2e_require "python3 with tomllib" python3 -c 'import tomllib'
CTK=$VXU_BIN/vxu-ctk

# check BEFORE AFTER EXPECTATION: the comments of AFTER are those of BEFORE in the same order, every
# table of AFTER holds the keys it shares with BEFORE in BEFORE's order, and AFTER's values are
# BEFORE's changed by the Python statements EXPECTATION (on `want`, a copy of BEFORE's values).
check() {
  python3 - "$@" <<'PY' || fail "$2 against $1"$'\n'"$(cat "$2")"
import copy, sys, tomllib

def comments(path):
    # The fixtures hold no "#" inside strings.
    return [line.split("#", 1)[1] for line in open(path) if "#" in line]

def same_order(before, after, where="top level"):
    shared = [key for key in after if key in before]
    assert shared == [key for key in before if key in after], f"{where}: {shared}"
    for key in shared:
        if isinstance(before[key], dict) and isinstance(after[key], dict):
            same_order(before[key], after[key], f"{where}.{key}")

before_path, after_path, expectation = sys.argv[1:]
before = tomllib.load(open(before_path, "rb"))
after = tomllib.load(open(after_path, "rb"))
assert comments(after_path) == comments(before_path), comments(after_path)
same_order(before, after)
want = copy.deepcopy(before)
exec(expectation)
assert after == want, f"values: {after}"
PY
}

configure() { "$CTK" runtime configure "$@" 2>>"$E2E_TMP/log" || fail "configure $*: $(cat "$E2E_TMP/log")"; }

# containerd, version 2, keys in no alphabetical order.
file=$E2E_TMP/containerd.toml
cat >"$file" <<'TOML'
# containerd configuration, edited by hand.
# Second line of the header comment.
version = 2
root = "/var/lib/containerd"   # where images live
oom_score = 0

# The CRI plugin.
[plugins."io.containerd.grpc.v1.cri"]
  sandbox_image = "registry.k8s.io/pause:3.9" # pinned
  enable_selinux = false

  # Containerd section of the CRI plugin.
  [plugins."io.containerd.grpc.v1.cri".containerd]
    snapshotter = "overlayfs"
    # the engine's default
    default_runtime_name = "runc"   # changed by configure
    discard_unpacked_layers = true

    [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc]
      runtime_type = "io.containerd.runc.v2"
      privileged_without_host_devices = false

      [plugins."io.containerd.grpc.v1.cri".containerd.runtimes.runc.options]
        SystemdCgroup = true # cgroup v2 hosts
        BinaryName = "/usr/bin/runc"

# Between tables: the CNI settings follow.
[plugins."io.containerd.grpc.v1.cri".cni]
  conf_dir = "/etc/cni/net.d"
  bin_dir = "/usr/lib/cni"

[plugins."io.containerd.internal.v1.opt"] # the opt plugin
  path = "/var/lib/containerd/opt"
# the end of the file
TOML
cp "$file" "$E2E_TMP/containerd.before"
configure --runtime containerd --config "$file" --set-as-default --cdi.enabled
check "$E2E_TMP/containerd.before" "$file" '
cri = want["plugins"]["io.containerd.grpc.v1.cri"]
cri["enable_cdi"] = True
engine = cri["containerd"]
engine["default_runtime_name"] = "zmr"
engine["runtimes"]["zmr"] = copy.deepcopy(engine["runtimes"]["runc"])
engine["runtimes"]["zmr"]["options"]["BinaryName"] = "/usr/bin/vxu-container-runtime"'
assert_contains "$(cat "$file")" $'# the engine\'s default\ndefault_runtime_name = "zmr" # changed by configure\n' "changed key"
dump=$(containerd --config "$file" config dump 2>"$E2E_TMP/dump.err") ||
  fail "containerd rejects $file: $(cat "$E2E_TMP/dump.err")"
# (containerd 1.6 does not know enable_cdi and leaves it out of the dump.)
assert_eq "zmr /usr/bin/vxu-container-runtime true registry.k8s.io/pause:3.9 /var/lib/containerd" "$(python3 -c '
import sys, tomllib
dump = tomllib.loads(sys.stdin.read())
cri = dump["plugins"]["io.containerd.grpc.v1.cri"]
zmr = cri["containerd"]["runtimes"]["zmr"]
print(cri["containerd"]["default_runtime_name"], zmr["options"]["BinaryName"],
      str(zmr["options"]["SystemdCgroup"]).lower(), cri["sandbox_image"], dump["root"])' <<<"$dump")" "containerd config dump"

# A second run changes nothing more.
cp "$file" "$E2E_TMP/once"
configure --runtime containerd --config "$file" --set-as-default --cdi.enabled
cmp -s "$file" "$E2E_TMP/once" || fail "a second configure changed the file: $(diff "$E2E_TMP/once" "$file")"

# CRI-O, with a multi-line value and a table between the runtime's tables and the end.
file=$E2E_TMP/crio.conf
cat >"$file" <<'TOML'
# The CRI-O configuration file, abridged.
[crio]
  # where pod logs go
  log_dir = "/var/log/crio/pods"
  root = "/var/lib/containers/storage"

[crio.runtime]
  # the runtime used when a pod names none
  default_runtime = "runc" # set by configure
  conmon_cgroup = "pod"
  default_capabilities = [
    "CHOWN",
    "SETUID",
  ]   # after a multi-line value

  [crio.runtime.runtimes.runc]
    runtime_path = "/usr/bin/runc" # the template
    runtime_type = "oci"
    runtime_root = "/run/runc"
    monitor_path = "/usr/libexec/crio/conmon"

# Image settings.
[crio.image]
  pause_image = "registry.k8s.io/pause:3.9"
TOML
cp "$file" "$E2E_TMP/crio.before"
configure --runtime crio --config "$file" --set-as-default
check "$E2E_TMP/crio.before" "$file" '
runtime = want["crio"]["runtime"]
runtime["default_runtime"] = "zmr"
runtime["runtimes"]["zmr"] = dict(runtime["runtimes"]["runc"], runtime_path="/usr/bin/vxu-container-runtime")'
assert_contains "$(cat "$file")" $'# the runtime used when a pod names none\ndefault_runtime = "zmr" # set by configure\n' "changed key"
# A file nested beyond any configuration is refused and left as it was, for both engines.
for engine in containerd crio; do
  file=$E2E_TMP/deep-$engine.toml
  printf 'version = 2\n[%s]\n' "$(python3 -c 'print("a." * 50000 + "a")')" >"$file"
  cp "$file" "$E2E_TMP/deep.before"
  status=0
  (ulimit -v 1048576 && timeout 10 "$CTK" runtime configure --runtime "$engine" --config "$file") \
    2>"$E2E_TMP/err" || status=$?
  assert_eq 1 "$status" "$engine: exit status on a deep file"
  assert_contains "$(cat "$E2E_TMP/err")" "$file: TOML nested deeper than 64 levels at line 2" "$engine"
  cmp -s "$file" "$E2E_TMP/deep.before" || fail "$engine: a refused file was changed"
done
echo "PASS"
