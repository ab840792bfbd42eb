#!/usr/bin/env python3
"""Instructions per operation of every library path, under callgrind, against
the counts committed in bench/counts.json.

  counts.py [--build DIR] [--counts FILE] [--json FILE] [--update]

Runs DIR/bin/tolsa_bench_counts (default build/native) under
`valgrind --tool=callgrind`, on the area start-up built from /kestor (run it
inside scripts/isolated.sh after `tolsa_bench_startup --write-definitions
/kestor/ 1000`). Prints each path's count beside the committed one and its
floor's. A count is a cost, not a time: it repeats exactly for the same
binary and input, so the check cannot flake.

Exit status: 0 every library path within 10% of its committed count (or
--update wrote the file), 1 a path rose by more than 10% or is missing from
the file, 2 a bad command line or the program did not run.
A commit that makes a path dearer on purpose updates the file (--update)
and says why.
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

ALLOWED_RISE = 1.10
REFERENCE = ("floor: ", "previous: ", "peer: ")  # printed beside the paths, not checked


def measure(program):
    """{path: instructions per operation} from one callgrind run."""
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "callgrind.out")
        run = subprocess.run(["valgrind", "--tool=callgrind", "--collect-atstart=no", "--callgrind-out-file=" + out,
                              program], capture_output=True, text=True)
        found = re.search(r"^operations (\d+)$", run.stdout, re.M)
        if run.returncode != 0 or not found:
            sys.stderr.write(run.stdout + run.stderr)
            raise RuntimeError("%s did not run under callgrind (exit status %d)" % (program, run.returncode))
        operations = int(found.group(1))
        counts = {}
        for path in glob.glob(out + ".*"):
            with open(path) as f:
                text = f.read()
            name = re.search(r"^desc: Trigger: Client Request: (.*)$", text, re.M)
            totals = re.search(r"^totals: (\d+)", text, re.M)
            if name and totals:
                counts[name.group(1)] = round(int(totals.group(1)) / operations, 1)
        if not counts:
            raise RuntimeError("callgrind wrote no dumps for %s" % program)
        return counts


def floor_of(path, counts):
    for prefix in REFERENCE:
        if prefix + path in counts:
            yield prefix.rstrip(": "), counts[prefix + path]


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(prog="counts.py", description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(root, "build", "native"))
    parser.add_argument("--counts", default=os.path.join(root, "bench", "counts.json"))
    parser.add_argument("--json", metavar="FILE", help="also write the counts as harness JSON")
    parser.add_argument("--update", action="store_true", help="write the measured counts to the counts file")
    args = parser.parse_args(argv)
    try:
        counts = measure(os.path.join(args.build, "bin", "tolsa_bench_counts"))
    except (OSError, RuntimeError) as error:
        print("counts.py: %s" % error, file=sys.stderr)
        return 2
    paths = sorted(p for p in counts if not p.startswith(REFERENCE))
    committed = {}
    if os.path.exists(args.counts):
        with open(args.counts) as f:
            committed = json.load(f)["instructions per operation"]

    report = harness.Harness("tolsa_bench_counts", [])
    report.json_path = args.json
    failures = []
    print("%-40s %10s %10s %8s   %s" % ("path (instructions per operation)", "this build", "committed", "change",
                                         "beside"))
    for path in paths:
        was = committed.get(path)
        change = "%+.1f%%" % (100.0 * (counts[path] / was - 1)) if was else "new"
        beside = ", ".join("%s %.1f" % item for item in floor_of(path, counts))
        print("%-40s %10.1f %10s %8s   %s" % (path, counts[path], "%.1f" % was if was else "-", change, beside))
        if was is None:
            failures.append("%s: not in %s" % (path, os.path.basename(args.counts)))
        elif counts[path] > was * ALLOWED_RISE:
            failures.append("%s: %.1f instructions per operation, %.1f committed (%s)" % (path, counts[path], was,
                                                                                          change))
    for path in sorted(set(committed) - set(counts)):
        failures.append("%s: committed, but this build no longer measures it" % path)
    for path in sorted(counts):
        goal = harness.at_most(committed[path] * ALLOWED_RISE) if path in committed and path in paths else None
        report.rows.append({"target": "instructions: " + path, "kind": "value", "name": path, "value": counts[path],
                            "unit": "instructions", "goal": goal, "verdict": harness.verdict(goal, counts[path],
                                                                                             counts[path])})
    if report.finish() != 0:
        return 2
    if args.update:
        with open(args.counts, "w") as out:
            json.dump({"note": "instructions per operation under callgrind (bench/counts.py); a commit that "
                               "raises a path by more than 10% updates this file and says why",
                       "instructions per operation": counts}, out, indent=1, sort_keys=True)
            out.write("\n")
        print("counts.py: wrote %s" % args.counts)
        return 0
    if failures:
        print("\ncounts.py: %d path(s) cost more than %d%% over %s:" % (len(failures), round(100 * (ALLOWED_RISE - 1)),
                                                                        args.counts))
        for failure in failures:
            print("  " + failure)
        print("(if the rise is intended, run bench/counts.py --update and commit the file with the reason)")
        return 1
    print("\ncounts.py: every path within %d%% of %s" % (round(100 * (ALLOWED_RISE - 1)), os.path.basename(args.counts)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
