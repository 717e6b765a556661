#!/usr/bin/env python3
"""Mutation run: small deliberate faults in src/, each rebuilt and put to the plain test suite.

Called by scripts/mutation-test.sh, which installs what it needs. The mutants come from
universalmutator (one changed line each). Every mutant is written into a private copy of the
project, built, and run against the whole plain suite (CTest, stopping at the first failure).
A mutant that builds and passes every test survived: some test should have caught it, unless
it is listed in tools/mutation/mutation-harmless.txt with the reason it is harmless.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
HARMLESS = Path(__file__).resolve().parent / "mutation-harmless.txt"
DEFAULT_FILES = sorted(str(p.relative_to(ROOT)) for p in (ROOT / "src").rglob("*")
                       if p.suffix in (".hpp", ".cpp", ".cl"))
print_lock = threading.Lock()


def say(text):
    with print_lock:
        print(text, flush=True)


def code_lines(text):
    """Line numbers (from 0) that hold code, not comments, includes or blank space."""
    lines = text.split("\n")
    code = set()
    in_block = False
    for number, line in enumerate(lines):
        stripped = line.strip()
        if in_block:
            if "*/" in stripped:
                in_block = False
            continue
        if stripped.startswith("/*"):
            in_block = "*/" not in stripped
            continue
        if not stripped or stripped.startswith("//") or stripped.startswith("#include") \
                or stripped.startswith("#pragma"):
            continue
        code.add(number)
    return code


def generate(files, work, mutate):
    """Every distinct one-line mutant of the files' code lines: (file, line, original, mutant, text)."""
    mutants = []
    for relative in files:
        source = ROOT / relative
        original = source.read_text()
        out = work / "mutants" / relative.replace("/", "_")
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir(parents=True)
        # universalmutator picks its rules by suffix; the kernel is C to it.
        subject = out / ("subject.cpp" if source.suffix == ".cl" else "subject" + source.suffix)
        subject.write_text(original)
        subprocess.run([mutate, str(subject), "cpp", "--noCheck", "--mutantDir", str(out)],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subject.unlink()
        before = original.split("\n")
        code = code_lines(original)
        seen = set()
        for path in sorted(out.iterdir()):
            text = path.read_text()
            after = text.split("\n")
            if len(after) != len(before):
                continue
            changed = [i for i, (a, b) in enumerate(zip(before, after)) if a != b]
            if len(changed) != 1 or changed[0] not in code:
                continue
            line = changed[0]
            key = (line, after[line].strip())
            if key in seen or after[line].strip() == before[line].strip():
                continue
            seen.add(key)
            mutants.append((relative, line + 1, before[line].strip(), after[line].strip(), text))
    return mutants


def read_harmless():
    """(file, original, mutant) -> reason, from the list of survivors known to be harmless."""
    harmless = {}
    if not HARMLESS.exists():
        return harmless
    for line in HARMLESS.read_text().split("\n"):
        if not line.strip() or line.startswith("#"):
            continue
        parts = [p.strip() for p in line.split(" | ")]
        if len(parts) == 4:
            harmless[tuple(parts[:3])] = parts[3]
    return harmless


def run(command, cwd, timeout, log):
    with open(log, "a") as out:
        out.write("$ " + " ".join(command) + "\n")
        out.flush()
        try:
            return subprocess.run(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                  timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return -1


class Worker:
    def __init__(self, number, work, jobs):
        self.tree = work / f"tree-{number}"
        self.build = self.tree / "build"
        self.jobs = jobs
        self.log = work / f"tree-{number}.log"

    def prepare(self):
        shutil.rmtree(self.tree, ignore_errors=True)
        files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"],
                               cwd=ROOT, check=True, capture_output=True, text=True).stdout.split()
        for relative in files:
            target = self.tree / relative
            target.parent.mkdir(parents=True, exist_ok=True)
            if (ROOT / relative).is_file():
                shutil.copy2(ROOT / relative, target)
        self.log.write_text("")
        if run(["cmake", "-S", ".", "-B", "build", "-DCMAKE_BUILD_TYPE=Release",
                "-DGREYCAM_BENCH=OFF"], self.tree, 600, self.log) != 0:
            raise SystemExit(f"configure failed, see {self.log}")

    def suite(self):
        """'build' when it does not build, else 'pass' or 'fail'."""
        if run(["cmake", "--build", "build", "-j", str(self.jobs)], self.tree, 1800, self.log) != 0:
            return "build"
        display = "-screen 0 1600x1200x24 -nolisten tcp -noreset"
        status = run(["xvfb-run", "--auto-servernum", f"--server-args={display}", "ctest",
                      "--test-dir", "build", "-j", str(self.jobs), "--stop-on-failure",
                      "--timeout", "300"], self.tree, 3600, self.log)
        return "pass" if status == 0 else "fail"

    def try_mutant(self, mutant):
        relative, _, _, _, text = mutant
        target = self.tree / relative
        original = target.read_text()
        target.write_text(text)
        try:
            return self.suite()
        finally:
            target.write_text(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", default=DEFAULT_FILES,
                        help="sources to mutate, relative to the project (default: all of src/)")
    parser.add_argument("--sample", type=int, default=0,
                        help="try this many mutants, drawn at random (default: all)")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workers", type=int, default=max(1, (os.cpu_count() or 2) // 5))
    parser.add_argument("--work", default="/tmp/greycam-mutation")
    parser.add_argument("--mutate", required=True, help="universalmutator's mutate command")
    args = parser.parse_args()

    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    mutants = generate(args.files, work, args.mutate)
    say(f"{len(mutants)} mutants of code lines in {len(args.files)} files")
    if args.sample and args.sample < len(mutants):
        mutants = random.Random(args.seed).sample(mutants, args.sample)
        mutants.sort(key=lambda m: (m[0], m[1]))
        say(f"trying a sample of {len(mutants)} (seed {args.seed})")

    jobs = max(2, (os.cpu_count() or 2) // args.workers)
    workers = [Worker(n, work, jobs) for n in range(args.workers)]
    for w in workers:
        w.prepare()
    say("checking that the unmutated suite passes")
    if workers[0].suite() != "pass":
        raise SystemExit(f"the suite fails without any mutant, see {workers[0].log}")

    harmless = read_harmless()
    results = []
    free = list(workers)
    free_lock = threading.Lock()
    started = time.time()

    def attempt(index_and_mutant):
        index, mutant = index_and_mutant
        with free_lock:
            worker = free.pop()
        try:
            outcome = worker.try_mutant(mutant)
        finally:
            with free_lock:
                free.append(worker)
        relative, line, before, after, _ = mutant
        verdict = {"build": "does not build", "fail": "killed", "pass": "SURVIVED"}[outcome]
        reason = harmless.get((relative, before, after))
        if outcome == "pass" and reason:
            verdict = "survived, harmless"
        say(f"[{index + 1}/{len(mutants)}] {verdict}: {relative}:{line}: {before}  ->  {after}")
        results.append((mutant, outcome, reason))

    with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
        list(pool.map(attempt, enumerate(mutants)))

    built = [r for r in results if r[1] != "build"]
    killed = [r for r in built if r[1] == "fail"]
    survivors = [r for r in built if r[1] == "pass"]
    unexplained = [r for r in survivors if not r[2]]
    minutes = (time.time() - started) / 60
    report = [f"mutants tried: {len(results)}, built: {len(built)}, killed: {len(killed)}, "
              f"survived: {len(survivors)} ({len(survivors) - len(unexplained)} listed as "
              f"harmless), in {minutes:.0f} min"]
    for (relative, line, before, after, _), _, reason in sorted(survivors, key=lambda r: r[0][:2]):
        report.append(f"  {relative}:{line}: {before}  ->  {after}"
                      + (f"   [harmless: {reason}]" if reason else "   [NOT LISTED]"))
    (work / "report.txt").write_text("\n".join(report) + "\n")
    say("\n".join(report))
    say(f"report: {work / 'report.txt'}")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
