#!/usr/bin/env python3
"""Mutation run of one area: scripts/mutate.sh AREA, which calls this program.

Each mutant is one change to one line of one source file of the area: a comparison, a
logical or arithmetic operator, a constant, true/false, or a whole statement deleted. For
each, in a copy of the tree (never the working tree), the file is changed, the build is
brought up to date incrementally, the area's test programs run one after the other under a
time cap until one fails, and the file is put back. The verdicts:

  killed     a test failed, or a step of the build that runs the changed code (the PRX
             tool making the module) failed
  survived   every test passed: the change is either equivalent or a gap in the tests
  not built  the changed file does not compile (warnings are errors)
  timeout    a test or the build ran past its cap (a loop that no longer ends)

The file is put back after every mutant, also when the run is interrupted; a mutant left
behind by a run that was killed outright is put back when the next run starts.
"""

import argparse
import dataclasses
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import time
from pathlib import Path

# The areas: their source files, the test programs to build, and the runs of them, in the
# order tried (the quick and close ones first). A run is a test program, relative to the
# build folder, whether it loads pathrotator.prx instead of the native module, and, if
# given, a GoogleTest filter of its tests.
CHECK_QUICK = ("tests/check/check_test", False, "-CheckProperty.*")
CHECK_PROPERTIES = ("tests/check/check_test", False, "CheckProperty.*")
AREAS = {
    "module/switching": {
        "sources": ["module/switching/*.cpp"],
        "targets": ["switching_test", "runtime_test", "conservation_test"],
        "runs": [("tests/switching/switching_test", False), ("tests/runtime/runtime_test", False),
                 ("tests/switching/switching_test", True), ("tests/runtime/runtime_test", True),
                 ("tests/conservation/conservation_test", False)],
    },
    "module/runtime": {
        "sources": ["module/runtime/*.cpp"],
        "targets": ["runtime_test", "switching_test", "handheld_test"],
        "runs": [("tests/runtime/runtime_test", False), ("tests/switching/switching_test", False),
                 ("tests/runtime/runtime_test", True), ("tests/switching/switching_test", True),
                 ("tests/handheld/handheld_test", False)],
    },
    "module/overlay": {
        "sources": ["module/overlay/*.cpp"],
        "targets": ["overlay_test", "runtime_test", "font_test"],
        "runs": [("tests/overlay/overlay_test", False), ("tests/runtime/runtime_test", False),
                 ("tests/font/font_test", False), ("tests/runtime/runtime_test", True)],
    },
    "libc": {
        "sources": ["libc/src/*.cpp"],
        "targets": ["libc_test", "switching_test", "runtime_test"],
        "runs": [("tests/libc/libc_test", False), ("tests/switching/switching_test", False),
                 ("tests/runtime/runtime_test", False), ("tests/switching/switching_test", True),
                 ("tests/runtime/runtime_test", True)],
    },
    "prxformat": {
        "sources": ["prxformat/*.cpp"],
        "targets": ["prx_test", "emu_test", "pathrotator_prx"],
        "runs": [("tests/prx/prx_test", False), ("tests/emu/emu_test", False),
                 ("tests/switching/switching_test", True), ("tests/runtime/runtime_test", True)],
    },
    # The tools' code: check's engine, the simulated card and the observer that both
    # tools stand on, the page's list builder and the command-line tool itself.
    "check": {
        "sources": ["check/*.cpp"],
        "targets": ["check_test", "pathrotator-sim"],
        "runs": [CHECK_QUICK, CHECK_PROPERTIES],
    },
    "sim/card": {
        "sources": ["sim/card/*.cpp"],
        "targets": ["card_test", "check_test", "tool_test", "pathrotator-sim"],
        "runs": [("tests/card/card_test", False), CHECK_QUICK, ("tests/tool/tool_test", False),
                 CHECK_PROPERTIES],
    },
    "sim/observer": {
        "sources": ["sim/observer/*.cpp"],
        "targets": ["tool_test", "check_test", "pathrotator-sim"],
        "runs": [("tests/tool/tool_test", False), CHECK_QUICK, CHECK_PROPERTIES],
    },
    "check/list_builder": {
        "sources": ["check/list_builder.cpp"],
        "targets": ["list_builder_test"],
        "runs": [("tests/web/list_builder_test", False)],
    },
    "tools/sim": {
        "sources": ["tools/sim/*.cpp"],
        "targets": ["tool_test", "check_test", "pathrotator-sim"],
        "runs": [("tests/tool/tool_test", False), CHECK_QUICK, CHECK_PROPERTIES],
    },
}
# The runs with the PRX also need the native test programs that load it.
AREAS["prxformat"]["targets"] += ["switching_test", "runtime_test"]

PRX = "psp/pathrotator.prx"


# ---- Mutants ----------------------------------------------------------------------------


@dataclasses.dataclass
class Mutant:
    file: str  # relative to the tree
    line: int  # from 1
    column: int  # from 1
    before: str  # the text replaced
    after: str  # its replacement ("" for a deleted statement)
    text: str  # the whole new line

    def where(self):
        return f"{self.file}:{self.line}:{self.column}"

    def describe(self):
        if self.after == "":
            return f"deleted: {self.before.strip()}"
        return f"'{self.before.strip()}' -> '{self.after.strip()}'"


def code_mask(source):
    """For each character of the source, whether it is code: not inside a comment, a
    string or a character literal, and not on a preprocessor line."""
    mask = [True] * len(source)
    i, n = 0, len(source)
    line_start = True
    while i < n:
        c = source[i]
        if line_start and c == "#":
            end = source.find("\n", i)
            end = n if end < 0 else end
            for k in range(i, end):
                mask[k] = False
            i = end
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if source.startswith("//", i):
            end = source.find("\n", i)
            end = n if end < 0 else end
            for k in range(i, end):
                mask[k] = False
            i = end
        elif source.startswith("/*", i):
            end = source.find("*/", i + 2)
            end = n if end < 0 else end + 2
            for k in range(i, end):
                mask[k] = False
            i = end
        elif c in "\"'":
            k = i + 1
            while k < n and source[k] != c:
                k += 2 if source[k] == "\\" else 1
            for j in range(i, min(k + 1, n)):
                mask[j] = False
            i = k + 1
        else:
            i += 1
    return mask


# Operators with a space on each side, as clang-format writes binary operators; this keeps
# pointers (T* p), references (T& r), template brackets (a<b>) and unary minus out.
OPERATORS = [
    (" == ", [" != "]), (" != ", [" == "]),
    (" < ", [" <= "]), (" <= ", [" < "]), (" > ", [" >= "]), (" >= ", [" > "]),
    (" && ", [" || "]), (" || ", [" && "]),
    (" + ", [" - "]), (" - ", [" + "]), (" * ", [" / "]), (" / ", [" * "]), (" % ", [" / "]),
    (" << ", [" >> "]), (" >> ", [" << "]), (" & ", [" | "]), (" | ", [" & "]),
    (" += ", [" -= "]), (" -= ", [" += "]),
]
NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uUlL]*)(?![\w.])")
BOOLEAN = re.compile(r"\b(true|false)\b")
# A statement that does something and can go without breaking the syntax: a call, an
# assignment or an increment, alone on its line.
STATEMENT = re.compile(
    r"^\s*(?:\*?[A-Za-z_]\w*(?:(?:->|\.|::)\w+|\[[^\]]*\])*\s*"
    r"(?:\(.*\)|(?:[-+*/%&|^]|<<|>>)?=(?!=).*|\+\+|--)|(?:\+\+|--)\w+.*);\s*$")
NOT_STATEMENTS = re.compile(r"^\s*(return|break|continue|goto|case|default|using|typedef)\b")


def number_mutations(literal, suffix):
    octal = len(literal) > 1 and literal[0] == "0" and literal[1] not in "xX"
    value = int(literal, 8 if octal else 0)
    if octal:
        def spell(v):
            return f"0{v:o}" + suffix
    elif literal.lower().startswith("0x"):
        digits = len(literal) - 2
        def spell(v):
            return f"0x{v:0{digits}x}" + suffix
    else:
        def spell(v):
            return str(v) + suffix
    # One step up, and 1 also to 0: a bound one too far either way shows in the tests of
    # the step up as well as any, and this keeps the run short.
    if value == 1:
        return [spell(0), spell(2)]
    return [spell(value + 1)]


def mutants_of(relative, source):
    mask = code_mask(source)
    found = []
    offset = 0
    for number, line in enumerate(source.split("\n"), start=1):
        code = "".join(c if mask[offset + k] else "\0" for k, c in enumerate(line))
        offset += len(line) + 1
        if "static_assert" in code or not code.strip("\0 \t"):
            continue

        def add(at, before, after):
            found.append(Mutant(relative, number, at + 1, before, after,
                                line[:at] + after + line[at + len(before):]))

        for before, afters in OPERATORS:
            for at in (m.start() for m in re.finditer(re.escape(before), code)):
                for after in afters:
                    add(at, before, after)
        # A line of nothing but constants is a row of a data table (the font), which
        # golden tests check as a whole.
        data_row = re.fullmatch(r"[\s\0]*(?:(?:0[xX][0-9a-fA-F]+|\d+)[uU]?,[\s\0]*)+", code)
        for m in [] if data_row else NUMBER.finditer(code):
            for after in number_mutations(m.group(1), m.group(2)):
                add(m.start(), m.group(0), after)
        for m in BOOLEAN.finditer(code):
            add(m.start(), m.group(1), "false" if m.group(1) == "true" else "true")
        if STATEMENT.match(code) and not NOT_STATEMENTS.match(code) and \
                code.count("(") == code.count(")"):
            start = len(line) - len(line.lstrip())
            found.append(Mutant(relative, number, start + 1, line[start:], "",
                                line[:start] + "{}"))
    return found


# ---- The tree copy and its build -----------------------------------------------------------


def kill_session(session):
    """Kills every process of the session: the build tool starts each step in a process
    group of its own, so that killing the build's group would leave a looping step."""
    for stat in Path("/proc").glob("[0-9]*/stat"):
        try:
            fields = stat.read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[3]) == session:
            try:
                os.kill(int(stat.parent.name), signal.SIGKILL)
            except OSError:
                pass


def restore(kept, path):
    """Puts the kept bytes back with the time of now: a file put back with its old time
    would look older than the mutant's object, and the build would keep that object."""
    shutil.copyfile(kept, path)
    os.utime(path)


class Tree:
    """A copy of the working tree's files, kept in step with it file by file (a file that
    did not change keeps its time, so the build stays incremental), with a CMake build
    beside it."""

    def __init__(self, repository, folder):
        self.repository = repository
        self.folder = folder
        self.source = folder / "tree"
        self.build = folder / "build"
        self.backup = folder / "original"  # the file under mutation, as it was

    def put_back(self):
        """Restores a file that a run left mutated, from its backup."""
        if not self.backup.exists():
            return
        for kept in self.backup.rglob("*"):
            if kept.is_file():
                restore(kept, self.source / kept.relative_to(self.backup))
                print(f"put back {kept.relative_to(self.backup)}, left mutated by an earlier run")
        shutil.rmtree(self.backup)

    def sync(self):
        listed = subprocess.run(
            ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            cwd=self.repository, check=True, capture_output=True).stdout.split(b"\0")
        for name in (n.decode() for n in listed if n):
            origin = self.repository / name
            if not origin.is_file():
                continue
            copy = self.source / name
            data = origin.read_bytes()
            if copy.is_file() and copy.read_bytes() == data:
                continue
            copy.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(origin, copy)

    def configure(self):
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        if (self.build / "CMakeCache.txt").exists():
            generator = []
        subprocess.run(["cmake", "-S", str(self.source), "-B", str(self.build), *generator,
                        "-DCMAKE_BUILD_TYPE=Release", "-DPATHROTATOR_WEB=OFF",
                        "-DPATHROTATOR_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)

    def make(self, targets, jobs, cap=None):
        """'built', 'not built' or 'timeout' (the build ran past `cap` seconds: at build time
        the PRX tool runs, and a mutant of it can loop); the output goes to the log."""
        with open(self.folder / "build.log", "w") as log:
            build = subprocess.Popen(["cmake", "--build", str(self.build), f"-j{jobs}",
                                      "--target", *targets], stdout=log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            try:
                return "built" if build.wait(timeout=cap) == 0 else "not built"
            except subprocess.TimeoutExpired:
                return "timeout"
            finally:
                if build.poll() is None:
                    kill_session(build.pid)
                    build.wait()


    def failed_to_compile(self, file):
        """Whether the last build's log tells of a failed compile of the file."""
        log = (self.folder / "build.log").read_text(errors="replace")
        return re.search(r"(FAILED: |\*\*\* \[).*/" + re.escape(Path(file).name) + r"\.o\b",
                         log) is not None


def hold_folder(folder):
    """Holds the work folder for this run until the program ends, or exits when another
    run holds it: two runs in one folder would put back each other's files and build over
    each other's objects. A lock that scripts/mutate.sh took for its whole run and handed
    down (PATHROTATOR_MUTATE_LOCK_FD) is this run's already."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / "lock"
    handed = os.environ.get("PATHROTATOR_MUTATE_LOCK_FD")
    if handed:
        try:
            held, here = os.fstat(int(handed)), os.stat(path)
            if (held.st_dev, held.st_ino) == (here.st_dev, here.st_ino):
                return None
        except (OSError, ValueError):
            pass
    lock = open(path, "a+")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        lock.seek(0)
        holder = lock.read().strip() or "a process"
        print(f"{folder} is in use by another mutation run ({holder}): wait for it to end, "
              "or give this one another --folder", file=sys.stderr)
        sys.exit(2)
    lock.truncate(0)
    lock.write(f"pid {os.getpid()}\n")
    lock.flush()
    return lock


class Interrupted(Exception):
    pass


def interrupt(signum, _frame):
    raise Interrupted(signal.Signals(signum).name)


def run_tests(tree, runs, caps):
    """'killed', 'survived' or 'timeout', running each program under its cap in seconds;
    with no caps, measures the programs' times instead and gives them in `caps`."""
    measure = not caps
    for index, (program, on_prx, *only) in enumerate(runs):
        env = dict(os.environ)
        env.pop("PATHROTATOR_TEST_MODULE", None)
        if on_prx:
            env["PATHROTATOR_TEST_MODULE"] = str(tree.build / PRX)
        started = time.monotonic()
        try:
            command = [str(tree.build / program), "--gtest_brief=1"]
            command += [f"--gtest_filter={f}" for f in only]
            result = subprocess.run(command, cwd=tree.build,
                                    env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL,
                                    timeout=None if measure else caps[index])
        except subprocess.TimeoutExpired:
            return "timeout"
        if measure:
            # A mutant's tests may take a few times as long as the unchanged ones, not more.
            caps.append(5 * (time.monotonic() - started) + 5)
        if result.returncode != 0:
            return "killed"
    return "survived"


def main():
    parser = argparse.ArgumentParser(description="Mutation run of one area of the tree.")
    parser.add_argument("area", choices=sorted(AREAS), nargs="?")
    parser.add_argument("--folder", default="build/mutate",
                        help="where the tree copy and its build go (default: build/mutate)")
    parser.add_argument("--jobs", type=int, default=8, help="build jobs (default: 8)")
    parser.add_argument("--file", help="only this source file of the area")
    parser.add_argument("--line", type=int, help="only mutants of this line")
    parser.add_argument("--again", metavar="OUTPUT",
                        help="only the survivors that an earlier run printed into this file")
    parser.add_argument("--from", dest="start", type=int, default=1, metavar="N",
                        help="start at the Nth mutant (to go on after a stopped run)")
    parser.add_argument("--list", action="store_true", help="list the mutants, run nothing")
    parser.add_argument("--put-back", action="store_true",
                        help="only put back a file that an interrupted run left mutated")
    args = parser.parse_args()

    repository = Path(__file__).resolve().parent.parent
    folder = (repository / args.folder).resolve()
    if args.put_back:
        lock = hold_folder(folder)  # noqa: F841 (held until the program ends)
        Tree(repository, folder).put_back()
        return 0
    if args.area is None:
        parser.error("name an area")
    area = AREAS[args.area]
    files = sorted({p.relative_to(repository).as_posix() for pattern in area["sources"]
                    for p in repository.glob(pattern)})
    if args.file:
        files = [f for f in files if f == args.file]
    mutants = [m for f in files for m in mutants_of(f, (repository / f).read_text())
               if args.line is None or m.line == args.line]
    if args.again:
        printed = Path(args.again).read_text().split("\nsurvivors:\n")[-1]
        wanted = set()
        for line in printed.splitlines():
            found = re.match(r"^  (\S+?):(\d+)(:\d+)?: (.*)$", line)
            if found:
                wanted.add((found[1], int(found[2]), found[3], found[4]))
        mutants = [m for m in mutants
                   if (m.file, m.line, f":{m.column}", m.describe()) in wanted
                   or (m.file, m.line, None, m.describe()) in wanted]
    if args.list:
        for m in mutants:
            print(f"{m.where()}: {m.describe()}")
        print(f"{len(mutants)} mutants")
        return 0

    for name in ("SIGINT", "SIGTERM", "SIGHUP"):
        signal.signal(getattr(signal, name), interrupt)

    lock = hold_folder(folder)  # noqa: F841 (held until the program ends)
    tree = Tree(repository, folder)
    tree.put_back()
    tree.source.mkdir(parents=True, exist_ok=True)
    tree.sync()
    # An object built from a mutant must not outlive it, whatever stopped an earlier run.
    for pattern in (p for a in AREAS.values() for p in a["sources"]):
        for source in tree.source.glob(pattern):
            os.utime(source)
    tree.configure()
    print(f"{args.area}: {len(mutants)} mutants in {len(files)} files; building the tree copy")
    if tree.make(area["targets"], args.jobs) != "built":
        print(f"the unchanged tree does not build: see {tree.folder / 'build.log'}")
        return 2
    caps = []
    if run_tests(tree, area["runs"], caps) != "survived":
        print("the unchanged tree fails its tests: fix them first")
        return 2

    results = []
    try:
        for index, m in enumerate(mutants, start=1):
            if index < args.start:
                continue
            path = tree.source / m.file
            original = path.read_bytes()
            kept = tree.backup / m.file
            kept.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(path, kept)
            try:
                lines = original.decode().split("\n")
                lines[m.line - 1] = m.text
                path.write_text("\n".join(lines))
                verdict = tree.make(area["targets"], args.jobs, cap=120)
                if verdict == "not built" and not tree.failed_to_compile(m.file):
                    # It compiled, and a step of the build that runs it (the PRX tool
                    # making the module) failed.
                    verdict = "killed"
                if verdict == "built":
                    verdict = run_tests(tree, area["runs"], caps)
            finally:
                restore(kept, path)
                shutil.rmtree(tree.backup)
                if path.read_bytes() != original:
                    raise RuntimeError(f"{m.file} was not put back")
            results.append((m, verdict))
            print(f"[{index}/{len(mutants)}] {verdict:9} {m.where()}: {m.describe()}", flush=True)
    except Interrupted as stop:
        print(f"stopped by {stop} after {len(results)} mutants; every file is as it was")
    finally:
        # Leaves the build matching the unchanged tree for the next run.
        tree.make(area["targets"], args.jobs, cap=600)

    counts = {v: sum(1 for _, r in results if r == v)
              for v in ("killed", "survived", "not built", "timeout")}
    print(f"\n{args.area}: " + ", ".join(f"{n} {v}" for v, n in counts.items()))
    survivors = [m for m, v in results if v == "survived"]
    if survivors:
        print("survivors:")
        for m in survivors:
            print(f"  {m.where()}: {m.describe()}")
    return 1 if survivors else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Interrupted as stop:
        print(f"stopped by {stop}")
        sys.exit(130)
