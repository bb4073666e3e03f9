# Shared helpers of the end-to-end tests; source it first thing in a *_test.sh.
set -euo pipefail

: "${VXU_BIN:?VXU_BIN must name the directory of the built programs}"
E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vxu-e2e.XXXXXX")
E2E_CLEANUPS=()
trap 'e2e_cleanup' EXIT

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
