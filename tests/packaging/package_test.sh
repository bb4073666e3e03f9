#!/usr/bin/env bash
# Builds the Debian packages with scripts/package.sh and checks them the way an administrator
# meets them: lintian reports no error; the package holds the programs (stripped), the conffile,
# the man pages (which render without warnings), the completion and the units (which
# `systemd-analyze verify` accepts), README.Debian, Multi-Arch: foreign and the Apache-2.0
# licence; `cmake --install` gives the same layout. In a throwaway root booted with systemd and
# without VXU devices it installs with one line that says so, its unit's errors reach the journal
# at error priority, it reinstalls over itself keeping a user's edit of the conffile, removes
# (stopping both units) down to the conffile and the tracker's state, and purges down to nothing.
# The boot units' commands then run on simulated hosts.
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
  ./usr/share/vxu-container-toolkit/kubernetes/device-plugin-daemonset.yaml; do
  grep -qxF "$path" <<<"$contents" || fail "$path not in the package: $contents"
done
assert_eq "/etc/vxu-container-runtime/config.toml" "$(dpkg-deb --info "$DEB" conffiles)" "conffiles"
assert_eq "$VERSION" "$(dpkg-deb -f "$DEB" Version)" "package version"
assert_contains "$(dpkg-deb -f "$DEB" Depends)" "runc | crun" "Depends"
assert_eq "foreign" "$(dpkg-deb -f "$DEB" Multi-Arch)" "Multi-Arch"

EXTRACT=$E2E_TMP/extract
dpkg-deb -x "$DEB" "$EXTRACT"
for program in vxu-container-runtime vxu-ctk vxu-cdi-hook vxu-docker vxu-device-plugin; do
  readelf -S "$EXTRACT/usr/bin/$program" | grep -q '\.debug_info' && fail "$program is not stripped"
  echo "$program: $(stat -c %s "$EXTRACT/usr/bin/$program") bytes"
done
assert_contains "$(cat "$EXTRACT/usr/share/doc/$PACKAGE/copyright")" "License: Apache-2.0" "copyright"
grep -q "^License: unspecified" "$EXTRACT/usr/share/doc/$PACKAGE/copyright" && fail "licence unspecified"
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
# Installs, reinstalls, removes and purges in a throwaway root (tests/packaging/throwaway_root.sh),
# booted with systemd where the machine can, which has no VXU device.
source "$(dirname "${BASH_SOURCE[0]}")/throwaway_root.sh"
LAYERS=$E2E_TMP/layers
root_start "$LAYERS" "$OUT"
echo "throwaway root: $([[ $ROOT_BOOTED == 1 ]] && echo "booted with systemd" || echo "without systemd")"
deb=$(cd "$OUT" && ls "${PACKAGE}_${VERSION}_"*.deb)
conffile=/etc/vxu-container-runtime/config.toml
refresh=vxu-cdi-refresh.service
boot=vxu-tracker-boot.service

# Every path of the upper layer, but directories that the machine already has, dpkg's own records,
# the manual-page index that man-db's trigger rebuilds, and the journal of the booted root.
upper_paths() {
  in_root_namespace bash -c '
    cd "$1/upper" && find . -mindepth 1 | sed "s|^\./|/|" | sort | while read -r path; do
      case $path in
        /var/lib/dpkg | /var/lib/dpkg/* | /var/log/dpkg.log | /var/cache/man | /var/cache/man/* | \
        /var/log/journal | /var/log/journal/*) continue ;;
      esac
      if [[ -d $1/upper$path && ! -L $1/upper$path && -d $path ]]; then continue; fi
      echo "$path"
    done' _ "$LAYERS"
}
# A machine built as a container image may forbid starting services (policy-rc.d); a host does not.
in_root rm -f /usr/sbin/policy-rc.d
# What the package left behind: the paths that appeared since the boot.
before=$(upper_paths)
left_behind() { comm -13 <(echo "$before") <(upper_paths); }
# deb-systemd-helper keeps the enablement of the units until purge, as for every Debian package:
# the wants links, the masks that stop removed units from being started, and its records.
systemd_state='^/etc/systemd/system/(multi-user\.target\.wants/)?vxu-(cdi-refresh|tracker-boot)\.service$|^/var/lib/systemd/deb-systemd-helper-(enabled|masked)(/.*)?$'

# On a host without devices the installation succeeds and says so in one line of its own, with no
# error of systemctl.
installed=$(in_root dpkg -i "/mnt/$deb" 2>&1) || fail "dpkg -i: $installed"
if [[ $ROOT_BOOTED == 1 ]]; then
  assert_eq 1 "$(grep -c '^vxu-container-toolkit: ' <<<"$installed")" "lines of the package in [$installed]"
  assert_contains "$installed" "vxu-container-toolkit: no VXU device on this host" "installation"
  assert_contains "$installed" "systemctl start $refresh" "installation"
fi
assert_not_contains "$installed" "Could not execute systemctl" "errors of the installation"
version=$(in_root vxu-ctk --version)
[[ $version == *"version $VERSION"* ]] || fail "vxu-ctk --version in the root: $version"
in_root test -f "$conffile" || fail "no $conffile after installation"
in_root test -f /usr/share/doc/$PACKAGE/README.Debian || fail "no README.Debian"
for unit in $refresh $boot; do
  in_root test -L "/etc/systemd/system/multi-user.target.wants/$unit" || fail "$unit is not enabled"
done
# The device plugin is for the nodes of a cluster: the administrator enables it.
in_root test ! -e /etc/systemd/system/multi-user.target.wants/vxu-device-plugin.service ||
  fail "vxu-device-plugin.service is enabled"
in_root vxu-device-plugin --version >/dev/null || fail "vxu-device-plugin does not start in the root"
in_root systemd-analyze verify /lib/systemd/system/$refresh /lib/systemd/system/$boot \
  /lib/systemd/system/vxu-device-plugin.service || fail "systemd-analyze verify"

if [[ $ROOT_BOOTED == 1 ]]; then
  # The refresh's error reaches the journal at error priority: here, without its condition, it
  # fails for want of the management tool.
  in_root mkdir -p "/run/systemd/system/$refresh.d"
  in_root sh -c "printf '[Unit]\nConditionPathExistsGlob=\n' >/run/systemd/system/$refresh.d/test.conf"
  in_root systemctl daemon-reload
  in_root systemctl start "$refresh" 2>/dev/null && fail "$refresh succeeded without qo-smi"
  errors=$(in_root journalctl -q -p err -u "$refresh" -o cat)
  assert_contains "$errors" 'level=error msg="failed to generate CDI spec' "journalctl -p err"
  assert_not_contains "$(in_root journalctl -q -u "$refresh" -o cat)" "<3>" "journal lines"
  in_root rm -r "/run/systemd/system/$refresh.d"
  in_root systemctl daemon-reload
  in_root systemctl reset-failed "$refresh"
fi

# The same version installed over itself keeps an administrator's edit of the conffile.
in_root vxu-ctk --quiet config --set vxu-container-runtime.mode=cdi --in-place
in_root dpkg -i "/mnt/$deb" >/dev/null 2>&1 || fail "dpkg -i over itself"
in_root grep -qx 'mode = "cdi"' "$conffile" || fail "the edit of $conffile was lost"

# What the programs leave at run time: the tracker's state as a host without devices has it, and
# the refresh's specification as a host with devices has it. The boot release runs on the state.
in_root sh -c 'printf "%s" "{\"enabled\":true,\"vxusStatus\":{},\"vxusInfo\":{}}" >/var/log/vxu-tracker.json'
in_root touch /var/log/vxu-tracker.lock
in_root mkdir -p /var/run/cdi
in_root touch /var/run/cdi/qo.yaml
if [[ $ROOT_BOOTED == 1 ]]; then
  in_root systemctl start "$boot" || fail "$boot failed"
  assert_eq "active" "$(in_root systemctl is-active "$boot")" "$boot after its start"
else
  in_root vxu-ctk vxu-tracker release-all >/dev/null || fail "release-all"
fi
tracker_files=/var/log/vxu-tracker.json$'\n'/var/log/vxu-tracker.lock

in_root dpkg -r "$PACKAGE" >/dev/null 2>&1 || fail "dpkg -r"
if [[ $ROOT_BOOTED == 1 ]]; then
  for unit in $refresh $boot; do
    assert_eq "inactive" "$(in_root systemctl is-active "$unit" || true)" "$unit after removal"
  done
fi
echo "left after removal:"
left_behind | sed 's/^/  /'
left=$(left_behind | grep -Ev "$systemd_state" || true)
assert_eq "/etc/vxu-container-runtime"$'\n'"$conffile"$'\n'"$tracker_files" "$left" "left after removal"
[[ $(in_root dpkg-query -W -f='${Status}' "$PACKAGE") == "deinstall ok config-files" ]] ||
  fail "status after removal"

in_root dpkg -P "$PACKAGE" >/dev/null 2>&1 || fail "dpkg -P"
assert_eq "" "$(left_behind)" "left after purge"
in_root test -e /var/run/cdi/qo.yaml && fail "/var/run/cdi/qo.yaml after purge"
root_stop
echo "throwaway root: installed, reinstalled, removed, purged"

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
# The refresh runs where a device is bound to the driver, and is skipped elsewhere.
condition=$(sed -n 's/^ConditionPathExistsGlob=//p' "$EXTRACT/lib/systemd/system/vxu-cdi-refresh.service")
[[ -n $condition ]] || fail "vxu-cdi-refresh.service has no condition on the devices"
"$SIMHOST" run "$HOST" -- sh -c "ls -d $condition" >/dev/null 2>&1 ||
  fail "the condition $condition does not hold on a host with devices"
"$SIMHOST" run "$EMPTY" -- sh -c "ls -d $condition" >/dev/null 2>&1 &&
  fail "the condition $condition holds on a host without devices"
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
