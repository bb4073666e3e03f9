#!/usr/bin/env bash
# vxu-ctk runtime configure --runtime docker: the daemon file is Docker's own JSON form (four
# blanks, sorted members, <, > and & escaped), members not used here keep their values, and the
# file is replaced whole, with its permission bits, or not at all.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_require "python3" command -v python3
CTK=$VXU_BIN/vxu-ctk

configure() { "$CTK" runtime configure "$@" 2>"$E2E_TMP/log"; }

# A missing file, our runtime as the default, CDI on.
file=$E2E_TMP/etc/docker/daemon.json
configure --config "$file" --zmr-runtime-name vxu --runtime-path /usr/bin/vxu-container-runtime \
  --set-as-default --cdi.enabled || fail "configure on a missing file: $(cat "$E2E_TMP/log")"
assert_eq '{
    "default-runtime": "vxu",
    "features": {
        "cdi": true
    },
    "runtimes": {
        "vxu": {
            "args": [],
            "path": "/usr/bin/vxu-container-runtime"
        }
    }
}' "$(cat "$file")" "daemon file from nothing"
log=$(cat "$E2E_TMP/log")
assert_contains "$log" "Ignoring runtime-config-override flag for docker"
assert_contains "$log" "Wrote updated config to $file"
assert_contains "$log" "It is recommended that docker daemon be restarted."

# A file with members of every kind; an old zmr entry is replaced whole.
file=$E2E_TMP/daemon.json
cat >"$file" <<'JSON'
{"log-driver": "journald", "data-root": "/srv/docker",
 "labels": ["tier=<front>", "a&b", "naïve"], "max-concurrent-downloads": 3,
 "big": 18446744073709551615, "ratio": 0.1, "neg": -7, "exp": 1e-7,
 "default-ulimits": {"nofile": {"Name": "nofile", "Hard": 64000, "Soft": 64000}},
 "features": {"buildkit": true}, "empty": {}, "nothing": null, "on": false,
 "runtimes": {"zmr": {"path": "/old", "args": ["--debug"]}, "crun": {"path": "/usr/bin/crun"}}}
JSON
chmod 0600 "$file"
cp "$file" "$E2E_TMP/original.json"
configure --config "$file" --cdi.enabled || fail "configure: $(cat "$E2E_TMP/log")"
assert_eq '{
    "big": 18446744073709551615,
    "data-root": "/srv/docker",
    "default-ulimits": {
        "nofile": {
            "Hard": 64000,
            "Name": "nofile",
            "Soft": 64000
        }
    },
    "empty": {},
    "exp": 1e-07,
    "features": {
        "cdi": true
    },
    "labels": [
        "tier=\u003cfront\u003e",
        "a\u0026b",
        "naïve"
    ],
    "log-driver": "journald",
    "max-concurrent-downloads": 3,
    "neg": -7,
    "nothing": null,
    "on": false,
    "ratio": 0.1,
    "runtimes": {
        "crun": {
            "path": "/usr/bin/crun"
        },
        "zmr": {
            "args": [],
            "path": "vxu-container-runtime"
        }
    }
}' "$(cat "$file")" "daemon file with other members"
assert_eq 600 "$(stat -c %a "$file")" "permission bits"
python3 - "$E2E_TMP/original.json" "$file" <<'PY' || fail "members not used changed value"
import json, sys
before, after = (json.load(open(p)) for p in sys.argv[1:])
for key in set(before) - {"runtimes", "features"}:
    assert before[key] == after[key], (key, before[key], after[key])
assert after["runtimes"]["crun"] == before["runtimes"]["crun"]
PY

# A dry run prints the result and leaves the file.
cp "$file" "$E2E_TMP/before.json"
out=$(configure --config "$file" --dry-run --set-as-default) || fail "dry run"
cmp -s "$file" "$E2E_TMP/before.json" || fail "a dry run changed the file"
assert_eq zmr "$(python3 -c 'import json,sys; print(json.loads(sys.stdin.read())["default-runtime"])' <<<"$out")"
assert_not_contains "$(cat "$E2E_TMP/log")" "Wrote updated config"

# --remove takes out our runtime and its being the default; the other runtimes and members stay.
# A dry run of it prints the result and leaves the file.
configure --config "$file" --set-as-default || fail "configure as the default"
cp "$file" "$E2E_TMP/before.json"
out=$(configure --config "$file" --remove --dry-run) || fail "dry run of --remove"
cmp -s "$file" "$E2E_TMP/before.json" || fail "a dry run of --remove changed the file"
configure --config "$file" --remove || fail "remove: $(cat "$E2E_TMP/log")"
assert_eq "$out" "$(cat "$file")" "the removal as the dry run printed it"
assert_contains "$(cat "$E2E_TMP/log")" "It is recommended that docker daemon be restarted."
python3 - "$E2E_TMP/before.json" "$file" <<'PY' || fail "the removal changed more than our runtime"
import json, sys
before, after = (json.load(open(path)) for path in sys.argv[1:])
assert "zmr" not in after["runtimes"], after
assert after["default-runtime"] == "runc", after
del before["runtimes"]["zmr"], before["default-runtime"], after["default-runtime"]
assert before == after, (before, after)
PY

# Files that cannot be used stay as they were.
for content in '{"runtimes": ["zmr"]}' '{"runtimes": ' '' '[1, 2]'; do
  printf '%s' "$content" >"$file"
  if configure --config "$file"; then fail "configure accepted [$content]"; fi
  assert_eq "$content" "$(cat "$file")" "file after a failure"
  assert_contains "$(cat "$E2E_TMP/log")" "level=error"
done
mkdir "$E2E_TMP/dir.json"
if configure --config "$E2E_TMP/dir.json"; then fail "a directory accepted"; fi
assert_contains "$(cat "$E2E_TMP/log")" "unable to load config for runtime docker: config file is a directory"

# Engines and modes the command does not know.
if configure --config "$file" --runtime moby; then fail "moby accepted"; fi
assert_contains "$(cat "$E2E_TMP/log")" "unrecognized runtime 'moby'"
rm -f "$file"
configure --config "$file" --config-mode systemd || fail "config mode systemd"
assert_contains "$(cat "$E2E_TMP/log")" 'Ignoring unsupported config mode for docker: \"systemd\"'
RUNTIME_CONFIG_OVERRIDE='{' configure --config "$file" || fail "an override is ignored for docker"
echo "PASS"
