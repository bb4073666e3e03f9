"""Times whole container lifecycles (create, start, wait for the container's process, delete) and
`state` of a running container, for bench/lifecycle.sh, on the simulated host it runs it on.

    lifecycle_rounds.py RUNS TMP RUNC RUNC_ROOT SHIM WRAPPER STATE_ID ID

TMP/run holds the bundles plain, devices and by-hand; TMP/<bundle>.json is each one's config.json
as given, put in place before each create. This process becomes the subreaper of the containers,
so that it waits for each container's process itself (the low-level runtime's create leaves it
behind as an orphan) instead of polling the runtime's state. The lifecycles take turns within each
round (the first of a round moves on by one each time), so that a change of the machine's load
weighs on all of them alike; after each round, the `state` commands take their turns ten times.
"""
import ctypes
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from spawn_rounds import timed_rounds  # noqa: E402

runs, tmp, runc, root, shim, wrapper, state_id, cid = sys.argv[1:]
runs = int(runs)
PR_SET_CHILD_SUBREAPER = 36
if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit("prctl PR_SET_CHILD_SUBREAPER failed")
null = os.open(os.devnull, os.O_RDWR)
actions = [(os.POSIX_SPAWN_DUP2, null, 0), (os.POSIX_SPAWN_DUP2, null, 1),
           (os.POSIX_SPAWN_DUP2, null, 2)]
pid_file = f"{tmp}/run/container.pid"


def run(argv):
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        subprocess.run(argv, stdin=subprocess.DEVNULL)  # again, to show why
        sys.exit(f"failed: {' '.join(argv)}")


def lifecycle(program, bundle):
    """Seconds from create to the end of delete."""
    shutil.copyfile(f"{tmp}/{bundle}.json", f"{tmp}/run/{bundle}/config.json")
    start = time.perf_counter()
    run([program, "--root", root, "create", "--bundle", f"{tmp}/run/{bundle}", "--pid-file",
         pid_file, cid])
    with open(pid_file) as f:
        container = int(f.read())
    run([program, "--root", root, "start", cid])
    os.waitpid(container, 0)
    run([program, "--root", root, "delete", cid])
    elapsed = time.perf_counter() - start
    # What else the runtime left to this subreaper.
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break
    return elapsed


lifecycles = [("runc", runc, "plain"), ("shim", shim, "plain"),
              ("shim devices", shim, "devices"), ("runc by hand", runc, "by-hand")]
states = [(name, [program, "--root", root, "state", state_id])
          for name, program in (("runc state", runc), ("shim state", shim),
                                ("wrapper state", wrapper))]
times = {name: [] for name, _, _ in lifecycles}
state_times = {name: [] for name, _ in states}
for round_ in range(runs + 3):
    for k in range(len(lifecycles)):
        name, program, bundle = lifecycles[(round_ + k) % len(lifecycles)]
        elapsed = lifecycle(program, bundle)
        if round_ >= 3:  # the first rounds warm the caches
            times[name].append(elapsed)
    wall, _ = timed_rounds(states, 10, 0)
    if round_ >= 3:
        for name, value in wall.items():
            state_times[name].append(value)

m = {name: statistics.median(values) * 1e3 for name, values in times.items()}
s = {name: statistics.median(values) for name, values in state_times.items()}


def interval(measured, baseline):
    """The 90% bootstrap interval of the ratio of the medians of two series of one length, whose
    rounds are resampled together: runc's own lifecycle spreads widely here (its create is
    bimodal), and the interval tells how far the ratio can be read."""
    draw = random.Random(1)
    ratios = []
    for _ in range(2000):
        picks = [draw.randrange(len(measured)) for _ in measured]
        ratios.append(statistics.median(measured[i] for i in picks) /
                      statistics.median(baseline[i] for i in picks))
    ratios.sort()
    return f"[{ratios[100]:.3f}, {ratios[1899]:.3f}]"


print(f"{runs} rounds, medians:")
for name in m:
    print(f"lifecycle {name + ':':<14} {m[name]:.3f} ms")
for name in s:
    print(f"{name + ':':<24} {s[name]:.3f} ms")
rows = [("the shim, nothing requested / runc alone", times["shim"], times["runc"], "1.02"),
        ("the shim, 2 devices / runc with the devices by hand, no hooks", times["shim devices"],
         times["runc by hand"], "1.15"),
        ("state through the shim / a static exec wrapper on the C library",
         state_times["shim state"], state_times["wrapper state"], "1.02")]
for title, measured, baseline, goal in rows:
    ratio = statistics.median(measured) / statistics.median(baseline)
    print(f"row: {title}\t{ratio:.3f}\t<= {goal}\t90% interval {interval(measured, baseline)}")
