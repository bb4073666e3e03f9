#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and checks them the way an administrator
# meets them: lintian reports no error; the package holds the programs (stripped), the conffile,
# the man pages (which render without warnings), the completion and the units (which
# `systemd-analyze verify` accepts); it installs, reinstalls over itself keeping a user's edit of
# the conffile, removes down to the conffile and purges down to nothing; `cmake --install` gives
# the same layout. The boot units' commands
# then run on simulated hosts.
#
# The throwaway root is an overlay of the machine's own root file system in a private mount
# namespace: dpkg, the maintainer scripts and their tools are the machine's, and the package's
# dependencies are met for real, but every write lands in a temporary upper layer, which is then
# exactly what the package left behind. Nothing of the machine changes.
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
: "${VXU_SOURCE_DIR:?}" "${VXU_BUILD_DIR:?}"
e2e_require_root
for tool in dpkg-buildpackage dh lintian fakeroot systemd-analyze groff man readelf; do
  e2e_require "$tool" command -v "$tool"
done
e2e_require "overlayfs" grep -qw overlay /proc/filesystems
source "$E2E_DIR/host_lib.sh"
VERSION=$(<"$VXU_SOURCE_DIR/VERSION")
PACKAGE=vxu-container-toolkit
export LC_ALL=C

# --- Build ------------------------------------------------------------------------------------
# VXU_PACKAGE_DIR names the output of an earlier `scripts/package.sh DIR` to check instead.
OUT=${VXU_PACKAGE_DIR:-$E2E_TMP/out}
if [[ -z ${VXU_PACKAGE_DIR:-} ]]; then
  VXU_SKIP_DEPS=1 bash "$VXU_SOURCE_DIR/scripts/package.sh" "$OUT" >"$E2E_TMP/package.log" 2>&1 ||
    fail "scripts/package.sh failed: $(tail -n 40 "$E2E_TMP/package.log")"
fi
DEB=$(ls "$OUT/${PACKAGE}_${VERSION}_"*.deb)
grep -E '^E: ' "$OUT/lintian.txt" && fail "lintian errors"
echo "lintian:"
cat "$OUT/lintian.txt"

# --- Contents ---------------------------------------------------------------------------------
contents=$(dpkg-deb -c "$DEB" | awk '{print $6}')
for path in ./usr/bin/vxu-container-runtime ./usr/bin/vxu-ctk ./usr/bin/vxu-cdi-hook \
  ./usr/bin/vxu-docker ./etc/vxu-container-runtime/config.toml \
  ./usr/share/man/man1/vxu-container-runtime.1.gz ./usr/share/man/man1/vxu-ctk.1.gz \
  ./usr/share/man/man1/vxu-cdi-hook.1.gz ./usr/share/man/man1/vxu-docker.1.gz \
  ./usr/share/bash-completion/completions/vxu-ctk ./lib/systemd/system/vxu-cdi-refresh.service \
  ./lib/systemd/system/vxu-tracker-boot.service ./usr/bin/vxu-device-plugin \
  ./usr/share/man/man1/vxu-device-plugin.1.gz ./lib/systemd/system/vxu-device-plugin.service \
  ./usr/share/doc/vxu-container-toolkit/kubernetes/device-plugin-daemonset.yaml; do
  grep -qxF "$path" <<<"$contents" || fail "$path not in the package: $contents"
done
assert_eq "/etc/vxu-container-runtime/config.toml" "$(dpkg-deb --info "$DEB" conffiles)" "conffiles"
assert_eq "$VERSION" "$(dpkg-deb -f "$DEB" Version)" "package version"
assert_contains "$(dpkg-deb -f "$DEB" Depends)" "runc | crun" "Depends"

EXTRACT=$E2E_TMP/extract
dpkg-deb -x "$DEB" "$EXTRACT"
for program in vxu-container-runtime vxu-ctk vxu-cdi-hook vxu-docker vxu-device-plugin; do
  readelf -S "$EXTRACT/usr/bin/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
  echo "$program: $(stat -c %s "$EXTRACT/usr/bin/$program") bytes"
done
cmp -s "$EXTRACT/etc/vxu-container-runtime/config.toml" \
  <("$EXTRACT/usr/bin/vxu-ctk" --quiet config default) ||
  fail "the conffile is not what vxu-ctk config default writes"
for page in "$EXTRACT"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
  assert_eq "" "$warnings" "groff warnings of $page"
  rendered=$(MANWIDTH=100 man -l "$page" 2>&1)
  assert_contains "$rendered" "SEE ALSO" "rendered $page"
done
assert_contains "$(MANWIDTH=100 man -l "$EXTRACT/usr/share/man/man1/vxu-ctk.1.gz")" \
  "vxu-ctk cdi generate" "rendered vxu-ctk.1"

# --- cmake --install gives the package's layout -------------------------------------------------
# The same files, the man pages uncompressed, from the build tree under test; and a fresh
# configuration installs under /usr.
INSTALLED=$E2E_TMP/cmake-install
DESTDIR=$INSTALLED cmake --install "$VXU_BUILD_DIR" --prefix /usr >/dev/null
assert_eq "$(dpkg-deb -c "$DEB" | awk '{print $6}' | grep -v '/$' |
  grep -Ev '^\./usr/share/(doc|lintian)/' | sed 's/\.gz$//' | sort)" \
  "$(cd "$INSTALLED" && find . ! -type d | sort)" "files of cmake --install"
cmake -S "$VXU_SOURCE_DIR" -B "$E2E_TMP/fresh" -DVXU_BUILD_TESTS=OFF -DVXU_BUILD_BENCH=OFF \
  >/dev/null
assert_eq "CMAKE_INSTALL_PREFIX:PATH=/usr" \
  "$(grep '^CMAKE_INSTALL_PREFIX:' "$E2E_TMP/fresh/CMakeCache.txt")" "default install prefix"

# --- Throwaway root ---------------------------------------------------------------------------
LAYERS=$E2E_TMP/layers
mkdir -p "$LAYERS"
# Lists what the package left in the root: every entry of the upper layer that is not a
# directory the machine already has, except dpkg's own records and the manual-page index that
# man-db's trigger rebuilds.
left_behind='
  (cd "$LAYERS/upper" && find . -mindepth 1 | sed "s|^\./|/|" | sort) | while read -r path; do
    case $path in
      /var/lib/dpkg | /var/lib/dpkg/* | /var/log/dpkg.log | /var/cache/man | /var/cache/man/*) continue ;;
    esac
    if [[ -d $LAYERS/upper$path && ! -L $LAYERS/upper$path && -d $path ]]; then continue; fi
    echo "$path"
  done'
# deb-systemd-helper keeps the enablement of the units until purge, as for every Debian package:
# the wants links, the masks that stop removed units from being started, and its records.
systemd_state='^/etc/systemd/system/(multi-user\.target\.wants/)?vxu-(cdi-refresh|tracker-boot)\.service$|^/var/lib/systemd/deb-systemd-helper-(enabled|masked)(/.*)?$'

export LAYERS OUT PACKAGE VERSION left_behind systemd_state
unshare --mount --propagation private bash -euo pipefail <<'SH' || fail "throwaway root: status $?"
fail() { echo "FAIL: $*" >&2; exit 1; }
mount -t tmpfs tmpfs "$LAYERS"
mkdir -p "$LAYERS/upper" "$LAYERS/work" "$LAYERS/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$LAYERS/upper,workdir=$LAYERS/work" "$LAYERS/root"
ROOT=$LAYERS/root
mount --rbind /dev "$ROOT/dev"
mount -t proc proc "$ROOT/proc"
# /run is a tmpfs on a host, and no systemd runs in this root: the maintainer scripts see that.
mount -t tmpfs tmpfs "$ROOT/run"
mount --bind "$OUT" "$ROOT/mnt"
in_root() { chroot "$ROOT" "$@"; }
deb=$(cd "$OUT" && ls "${PACKAGE}_${VERSION}_"*.deb)
conffile=/etc/vxu-container-runtime/config.toml

in_root dpkg -i "/mnt/$deb" >/dev/null
version=$(in_root vxu-ctk --version)
[[ $version == *"version $VERSION"* ]] || fail "vxu-ctk --version in the root: $version"
[[ -f $ROOT$conffile ]] || fail "no $conffile after installation"
for unit in vxu-cdi-refresh vxu-tracker-boot; do
  [[ -L $ROOT/etc/systemd/system/multi-user.target.wants/$unit.service ]] ||
    fail "$unit.service is not enabled"
done
# The device plugin is for the nodes of a cluster: the administrator enables it.
[[ ! -e $ROOT/etc/systemd/system/multi-user.target.wants/vxu-device-plugin.service ]] ||
  fail "vxu-device-plugin.service is enabled"
in_root vxu-device-plugin --version >/dev/null || fail "vxu-device-plugin does not start in the root"
in_root systemd-analyze verify /lib/systemd/system/vxu-cdi-refresh.service \
  /lib/systemd/system/vxu-tracker-boot.service /lib/systemd/system/vxu-device-plugin.service ||
  fail "systemd-analyze verify"

# The same version installed over itself keeps an administrator's edit of the conffile.
in_root vxu-ctk --quiet config --set vxu-container-runtime.mode=cdi --in-place
in_root dpkg -i "/mnt/$deb" >/dev/null
grep -qx 'mode = "cdi"' "$ROOT$conffile" || fail "the edit of $conffile was lost: $(cat "$ROOT$conffile")"

in_root dpkg -r "$PACKAGE" >/dev/null
echo "left after removal:"
eval "$left_behind" | sed 's/^/  /'
left=$(eval "$left_behind" | grep -Ev "$systemd_state" || true)
[[ $left == "/etc/vxu-container-runtime"$'\n'"$conffile" ]] ||
  fail "after removal, want only the conffile, got: [$left]"
[[ $(in_root dpkg-query -W -f='${Status}' "$PACKAGE") == "deinstall ok config-files" ]] ||
  fail "status after removal"

in_root dpkg -P "$PACKAGE" >/dev/null
left=$(eval "$left_behind")
[[ -z $left ]] || fail "after purge, want nothing, got: [$left]"
echo "throwaway root: installed, reinstalled, removed, purged"
SH

# --- The boot units' commands on simulated hosts -----------------------------------------------
# Each unit's ExecStart (and ExecStartPre) line, run as systemd would, with the programs of the
# package.
unit_commands() {
  sed -n -E 's/^ExecStart(Pre)?=//p' "$EXTRACT/lib/systemd/system/$1" |
    sed "s|/usr/bin/vxu-|$EXTRACT/usr/bin/vxu-|g"
}
run_unit() {
  local host=$1 unit=$2 line
  while IFS= read -r line; do
    # shellcheck disable=SC2086 # the unit's command line, split as systemd splits it
    "$SIMHOST" run "$host" -- $line || return
  done < <(unit_commands "$unit")
}

host_build "$E2E_TMP/host" --devices 2
run_unit "$HOST" vxu-cdi-refresh.service 2>"$E2E_TMP/refresh.log" ||
  fail "vxu-cdi-refresh.service failed: $(cat "$E2E_TMP/refresh.log")"
[[ -f $HOST/run/cdi/qo.yaml ]] || fail "no /var/run/cdi/qo.yaml"
listed=$(on_host "$EXTRACT/usr/bin/vxu-ctk" cdi list 2>/dev/null)
for name in qo.com/kpx=0 qo.com/kpx=1 qo.com/kpx=all; do
  grep -qxF "$name" <<<"$listed" || fail "cdi list lacks $name: $listed"
done

EMPTY=$E2E_TMP/empty-host
"$SIMHOST" build "$EMPTY" --devices 0 >/dev/null
run_unit "$EMPTY" vxu-cdi-refresh.service 2>/dev/null &&
  fail "vxu-cdi-refresh.service succeeded on a host without devices"
assert_eq "" "$(ls -A "$EMPTY/run/cdi")" "specifications on a host without devices"

# The tracker as the previous boot left it: enabled, device 0 exclusive, holders on both devices.
# The packaged vxu-ctk, not the built one.
ctk() { on_host "$EXTRACT/usr/bin/vxu-ctk" "$@"; }
ctk vxu-tracker enable >/dev/null
ctk vxu-tracker 0 exclusive >/dev/null
python3 - "$HOST/var/log/vxu-tracker.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
state["vxusStatus"]["0"]["containerIds"] = ["c1"]
state["vxusStatus"]["1"]["containerIds"] = ["c2", "c3", "c2"]
json.dump(state, open(sys.argv[1], "w"), separators=(",", ":"))
PY
run_unit "$HOST" vxu-tracker-boot.service >"$E2E_TMP/boot.log" 2>&1 ||
  fail "vxu-tracker-boot.service failed: $(cat "$E2E_TMP/boot.log")"
python3 - "$HOST/var/log/vxu-tracker.json" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
holders = {k: v["containerIds"] for k, v in state["vxusStatus"].items()}
if any(holders.values()): sys.exit(f"FAIL: holders left after the boot release: {holders}")
if not state["enabled"]: sys.exit("FAIL: the boot release disabled the tracker")
if state["vxusStatus"]["0"]["accessibility"] != 1: sys.exit("FAIL: device 0 is no longer exclusive")
PY
echo "PASS"
