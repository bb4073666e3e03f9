# Shared helpers of the end-to-end tests; source it first thing in a *_test.sh.
set -euo pipefail

: "${VXU_BIN:?VXU_BIN must name the directory of the built programs}"
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vxu-e2e.XXXXXX")
E2E_CLEANUPS=()
trap 'e2e_cleanup' EXIT
# A test that is told to stop cleans up too: its containers and daemons must not outlive it.
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

e2e_cleanup() {
  local status=$?
  local i
  for ((i = ${#E2E_CLEANUPS[@]} - 1; i >= 0; i--)); do eval "${E2E_CLEANUPS[i]}" || true; done
  rm -rf "$E2E_TMP"
  exit "$status"
}

# Runs a command when the test ends, last registered first.
e2e_on_exit() { E2E_CLEANUPS+=("$*"); }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A prerequisite that is missing skips the test on a developer's machine and fails it in CI.
e2e_require() {
  local what=$1
  shift
  if ! "$@" >/dev/null 2>&1; then
    if [[ -n "${CI:-}" ]]; then fail "prerequisite missing: $what"; fi
    echo "SKIP: prerequisite missing: $what" >&2
    exit 77
  fi
}

e2e_require_root() { e2e_require "root" test "$(id -u)" -eq 0; }

assert_eq() {
  local want=$1 got=$2 what=${3:-value}
  [[ "$got" == "$want" ]] || fail "$what: want [$want], got [$got]"
}

assert_contains() {
  local haystack=$1 needle=$2 what=${3:-output}
  [[ "$haystack" == *"$needle"* ]] || fail "$what does not contain [$needle]: [$haystack]"
}

assert_not_contains() {
  local haystack=$1 needle=$2 what=${3:-output}
  [[ "$haystack" != *"$needle"* ]] || fail "$what contains [$needle]: [$haystack]"
}

# e2e_program NAME: a stand-in program, $E2E_TMP/bin/NAME, whose script is read from standard
# input; prints its path.
e2e_program() {
  local path=$E2E_TMP/bin/$1
  mkdir -p "$E2E_TMP/bin"
  cat >"$path"
  chmod 0755 "$path"
  echo "$path"
}

# Makes a root file system in DIR whose programs are the applets of busybox-static.
e2e_make_rootfs() {
  local dir=$1 applet
  e2e_require "busybox-static" test -x /bin/busybox
  mkdir -p "$dir/bin" "$dir/proc" "$dir/dev" "$dir/sys" "$dir/tmp" "$dir/etc"
  cp /bin/busybox "$dir/bin/busybox"
  for applet in sh ls cat stat sleep readlink id grep head test echo mount true false; do
    ln -sf busybox "$dir/bin/$applet"
  done
}

# e2e_make_image_archive ROOTFS ARCHIVE NAME: ARCHIVE is an OCI image layout (tar) of one image,
# NAME (name:tag), whose one layer is the root file system ROOTFS and whose PATH is /bin; an
# engine imports it without a registry.
e2e_make_image_archive() {
  python3 - "$@" <<'PY'
import hashlib, io, json, os, sys, tarfile
rootfs, out, name = sys.argv[1:]
blobs = {}
def blob(data):
    digest = "sha256:" + hashlib.sha256(data).hexdigest()
    blobs[digest] = data
    return {"digest": digest, "size": len(data)}
layer = io.BytesIO()
with tarfile.open(fileobj=layer, mode="w") as tar:
    tar.add(rootfs, arcname=".")
layer_desc = blob(layer.getvalue())
config = {"architecture": "amd64", "os": "linux", "config": {"Env": ["PATH=/bin"]},
          "rootfs": {"type": "layers", "diff_ids": [layer_desc["digest"]]}}
config_desc = blob(json.dumps(config).encode())
manifest = {"schemaVersion": 2, "mediaType": "application/vnd.oci.image.manifest.v1+json",
            "config": {"mediaType": "application/vnd.oci.image.config.v1+json", **config_desc},
            "layers": [{"mediaType": "application/vnd.oci.image.layer.v1.tar", **layer_desc}]}
manifest_desc = blob(json.dumps(manifest).encode())
index = {"schemaVersion": 2, "manifests": [{"mediaType": "application/vnd.oci.image.manifest.v1+json",
         **manifest_desc, "annotations": {"io.containerd.image.name": name,
                                          "org.opencontainers.image.ref.name": name.rsplit(":", 1)[1]}}]}
def add(tar, path, data):
    info = tarfile.TarInfo(path)
    info.size = len(data)
    tar.addfile(info, io.BytesIO(data))
with tarfile.open(out, mode="w") as tar:
    add(tar, "oci-layout", b'{"imageLayoutVersion": "1.0.0"}')
    add(tar, "index.json", json.dumps(index).encode())
    for digest, data in blobs.items():
        add(tar, "blobs/sha256/" + digest.split(":")[1], data)
PY
}

# Makes an OCI bundle in DIR whose root file system is busybox-static, with `runc spec`'s
# config.json changed to run ARGS... (default: sleep 300) without a terminal.
e2e_make_bundle() {
  local dir=$1
  shift
  local args=("$@")
  ((${#args[@]})) || args=(sleep 300)
  e2e_require "runc" command -v runc
  e2e_make_rootfs "$dir/rootfs"
  (cd "$dir" && runc spec)
  python3 - "$dir/config.json" "${args[@]}" <<'PY'
import json, sys
path, args = sys.argv[1], sys.argv[2:]
spec = json.load(open(path))
spec["process"]["terminal"] = False
spec["process"]["args"] = args
spec["root"]["readonly"] = False
json.dump(spec, open(path, "w"), indent=2)
PY
}

# Sets a JSON value in a file: e2e_json_set FILE 'python expression on spec'.
e2e_json_edit() {
  local file=$1 expression=$2
  python3 - "$file" "$expression" <<'PY'
import json, sys
path, expression = sys.argv[1], sys.argv[2]
spec = json.load(open(path))
exec(expression)
json.dump(spec, open(path, "w"), indent=2)
PY
}

# e2e_cgroup_dirs NAME: the directories of the cgroup /NAME in every hierarchy of this machine.
e2e_cgroup_dirs() {
  local dir
  for dir in /sys/fs/cgroup/"$1" /sys/fs/cgroup/*/"$1"; do
    if [[ -d "$dir" ]]; then echo "$dir"; fi
  done
}

# e2e_reap_cgroup NAME: kills every process of the cgroup /NAME and of the cgroups below it, in
# every hierarchy, waits until none is left (a container's process must never outlive its test),
# then removes the cgroups. Processes that survive 10 s are named on standard error.
e2e_reap_cgroup() {
  local name=$1 dirs pids _
  mapfile -t dirs < <(e2e_cgroup_dirs "$name")
  ((${#dirs[@]})) || return 0
  for _ in $(seq 100); do
    pids=$(find "${dirs[@]}" -name cgroup.procs -exec cat {} + 2>/dev/null | sort -u | tr '\n' ' ')
    [[ -z "${pids// /}" ]] && break
    # shellcheck disable=SC2086
    kill -KILL $pids 2>/dev/null || true
    sleep 0.1
  done
  find "${dirs[@]}" -depth -type d -exec rmdir {} + 2>/dev/null || true
  [[ -z "${pids// /}" ]] || echo "processes left in cgroup /$name: $pids" >&2
  return 0
}

# The hierarchy in which the tests follow their daemons' processes: cgroup v2's, else v1's pids
# controller.
e2e_tracking_hierarchy() {
  if [[ -f /sys/fs/cgroup/cgroup.procs ]]; then echo /sys/fs/cgroup; else echo /sys/fs/cgroup/pids; fi
}
