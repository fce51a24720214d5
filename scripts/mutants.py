#!/usr/bin/env python3
"""A small mutation runner for KESTA's C++ sources.

Picks small changes (an operator swapped, a literal moved one step, a call
dropped) at random from a seed, applies each in a git worktree of its own,
builds only what contains the changed file, runs the test programs that cover
it and records whether a test noticed. A change no test notices marks
behaviour that no test pins down.

Python 3's standard library only. See README.md ("Mutation runs").
"""

import argparse
import concurrent.futures
import datetime
import fnmatch
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

# ---------------------------------------------------------------------------
# Reading the source: which characters are code


def code_mask(text):
    """One flag a character: True where it is code, False inside comments,
    string and character literals (raw strings included) and preprocessor
    lines (with their continuations)."""
    n = len(text)
    mask = [True] * n
    i = 0
    line_start = True
    while i < n:
        c = text[i]
        if line_start:
            j = i
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "#":
                # A directive runs to the end of the line, continuations too.
                k = j
                while k < n:
                    if text[k] == "\n" and text[k - 1] != "\\":
                        break
                    k += 1
                for m in range(i, k):
                    mask[m] = False
                i = k
                continue
            line_start = False
        if c == "\n":
            line_start = True
            i += 1
            continue
        if text.startswith("//", i):
            k = text.find("\n", i)
            k = n if k < 0 else k
            for m in range(i, k):
                mask[m] = False
            i = k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            for m in range(i, k):
                if text[m] != "\n":
                    mask[m] = False
            i = k
            continue
        raw = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            k = text.find(close, i + raw.end())
            k = n if k < 0 else k + len(close)
            for m in range(i, k):
                if text[m] != "\n":
                    mask[m] = False
            i = k
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            # A ' after a digit or letter is a digit separator, not a literal.
            k = i + 1
            while k < n and text[k] != c and text[k] != "\n":
                k += 2 if text[k] == "\\" else 1
            k = min(k + 1, n)
            for m in range(i, k):
                mask[m] = False
            i = k
            continue
        i += 1
    return mask


def code_lines(text):
    """The file's lines with everything that is not code blanked to spaces,
    so that columns stay the same as in the source."""
    mask = code_mask(text)
    chars = [ch if (keep or ch == "\n") else " " for ch, keep in zip(text, mask)]
    return "".join(chars).split("\n")


# ---------------------------------------------------------------------------
# Where a mutant can go

# Binary operators are taken only with a space on each side, the way the
# formatter writes them: this leaves templates (std::vector<int>), pointers
# and references (int* p, T&& v), unary minus (-1), ->, <<, >>, <=>, ++ and --
# alone.
BINARY = {
    "<": ("relational", "<="),
    "<=": ("relational", "<"),
    ">": ("relational", ">="),
    ">=": ("relational", ">"),
    "==": ("equality", "!="),
    "!=": ("equality", "=="),
    "+": ("additive", "-"),
    "-": ("additive", "+"),
    "+=": ("additive", "-="),
    "-=": ("additive", "+="),
    "*": ("multiplicative", "/"),
    "/": ("multiplicative", "*"),
    "*=": ("multiplicative", "/="),
    "/=": ("multiplicative", "*="),
    "&&": ("logical", "||"),
    "||": ("logical", "&&"),
}
OPERATOR_RE = re.compile(r"(?<= )(<=|>=|==|!=|\+=|-=|\*=|/=|&&|\|\||<|>|\+|-|\*|/)(?= )")
BOOL_RE = re.compile(r"\b(true|false)\b")
NUMBER_RE = re.compile(
    r"(?<![\w.])(0[xX][0-9a-fA-F]+[uUlL]*|(?:\d+\.\d*|\.\d+|\d+)(?:[eE][+-]?\d+)?[fFlLuU]*)(?![\w.])"
)
CALL_PREFIX_RE = re.compile(r"^[A-Za-z_~][\w]*(?:::[A-Za-z_~]\w*)*(?:(?:\.|->)[A-Za-z_~]\w*)*$")
KEYWORDS = {
    "return", "if", "while", "for", "switch", "sizeof", "static_assert", "delete", "throw", "case",
    "using", "typedef", "decltype", "new", "else", "do", "alignof", "co_return", "co_await", "catch",
    "operator", "template", "default", "goto", "noexcept", "explicit",
}
# Calls whose removal changes nothing in a release build.
NO_EFFECT_CALLS = re.compile(r"^(?:juce::)?(?:jassert\w*|ignoreUnused|DBG|JUCE_\w+)$|^[A-Z_][A-Z0-9_]*$")
NO_EFFECT_LINE = re.compile(r"^\s*(?:juce::)?(?:jassert\w*|static_assert|DBG)\b")


def _format_float(value, template):
    """A float literal's text for a new value, keeping its suffix."""
    suffix = re.search(r"[fFlL]*$", template).group(0)
    body = template[: len(template) - len(suffix)] if suffix else template
    if "e" in body.lower():
        text = "%.6g" % value
    else:
        text = ("%.6f" % value).rstrip("0")
        if text.endswith("."):
            text += "0"
    if "." not in text and "e" not in text.lower():
        text += ".0"
    return text + suffix


def _number_mutation(literal, up):
    """The literal moved one step: an integer by 1, a float by 10 %. None
    where no step makes sense (a float zero)."""
    low = literal.lower()
    is_hex = low.startswith("0x")
    is_float = not is_hex and ("." in literal or ("e" in low) or low.endswith("f"))
    if is_float:
        body = literal.rstrip("fFlL")
        value = float(body)
        if value == 0.0:
            return None
        return _format_float(value * (1.1 if up else 0.9), literal)
    suffix = re.search(r"[uUlL]*$", literal).group(0)
    body = literal[: len(literal) - len(suffix)] if suffix else literal
    value = int(body, 16) if is_hex else int(body, 8 if len(body) > 1 and body.startswith("0") else 10)
    if up:
        value += 1
    elif value == 0:
        # 0 down is -1 where the literal is signed; an unsigned zero has no
        # step down (and a second "0 -> 1" would be the same mutant twice).
        return None if "u" in suffix.lower() else "-1" if not is_hex else "-0x1"
    else:
        value -= 1
    text = hex(value) if is_hex else str(value)
    return text + suffix


def _call_statement(lines, code, index):
    """The extent (last line index) of a call statement starting at line
    `index`, or None. A call statement: `a.b(...)`, `f(...)`, `ns::f(...)`,
    `p->f(...);` spanning at most six lines, with nothing assigned and no
    braces inside, after a line that ends a statement or opens a block."""
    first = code[index].strip()
    if not first or "(" not in first:
        return None
    prefix = first[: first.index("(")].strip()
    if not CALL_PREFIX_RE.match(prefix):
        return None
    head = re.split(r"::|\.|->", prefix)[0]
    if head in KEYWORDS or NO_EFFECT_CALLS.match(prefix.split("::")[-1]) or NO_EFFECT_CALLS.match(prefix):
        return None
    # The line before must end a statement or open/close a block, or a
    # label: otherwise this line continues an expression or is the body of
    # a brace-less if/else.
    k = index - 1
    while k >= 0 and not code[k].strip():
        k -= 1
    if k >= 0:
        before = code[k].rstrip()
        if not (before.endswith(";") or before.endswith("{") or before.endswith("}") or before.endswith(":")):
            return None
        if re.search(r"\b(case|default)\b.*:$", before) is None and before.endswith(":") and before.endswith("::"):
            return None
    text = ""
    for end in range(index, min(index + 6, len(code))):
        text += code[end].strip()
        if "{" in text or "}" in text:
            return None
        depth = 0
        ok = True
        for ch in text:
            depth += ch == "("
            depth -= ch == ")"
            if depth < 0:
                ok = False
        if not ok:
            return None
        if depth == 0 and text.endswith(";"):
            if not text.endswith(");"):
                return None
            # Nothing assigned at the top level.
            flat = re.sub(r"\([^()]*\)", "()", text)
            while True:
                again = re.sub(r"\([^()]*\)", "()", flat)
                if again == flat:
                    break
                flat = again
            if re.search(r"(?<![=!<>])=(?!=)", flat) or "?" in flat:
                return None
            return end
        if text.endswith(";"):
            return None
    return None


def find_sites(text):
    """Every place a mutant can go in one file's text: a list of dicts with
    kind, line (1-based start), end (1-based last line), original (those
    lines' text) and mutated (their replacement)."""
    lines = text.split("\n")
    code = code_lines(text)
    sites = []

    def add(kind, index, col, old, new, detail):
        line = lines[index]
        assert line[col : col + len(old)] == old
        sites.append(
            {
                "kind": kind,
                "line": index + 1,
                "end": index + 1,
                "col": col + 1,
                "change": detail,
                "original": line,
                "mutated": line[:col] + new + line[col + len(old) :],
            }
        )

    for index, cline in enumerate(code):
        if not cline.strip():
            continue
        if NO_EFFECT_LINE.match(cline):
            # Release builds drop asserts; a static_assert changed only
            # stops the build.
            continue
        for m in OPERATOR_RE.finditer(cline):
            op = m.group(1)
            kind, repl = BINARY[op]
            # "a < b > c" is rare; a '>' that closes a template written with
            # spaces ("template <typename T> ") has '<' before it with no '>'.
            add(kind, index, m.start(1), op, repl, "%s -> %s" % (op, repl))
        for m in BOOL_RE.finditer(cline):
            word = m.group(1)
            repl = "false" if word == "true" else "true"
            add("boolean", index, m.start(1), word, repl, "%s -> %s" % (word, repl))
        for m in NUMBER_RE.finditer(cline):
            literal = m.group(1)
            for up in (True, False):
                repl = _number_mutation(literal, up)
                if repl is None or repl == literal:
                    continue
                add("number", index, m.start(1), literal, repl, "%s -> %s" % (literal, repl))
        end = _call_statement(lines, code, index)
        if end is not None:
            block = lines[index : end + 1]
            indent = re.match(r"\s*", block[0]).group(0)
            sites.append(
                {
                    "kind": "call",
                    "line": index + 1,
                    "end": end + 1,
                    "col": len(indent) + 1,
                    "change": "call removed",
                    "original": "\n".join(block),
                    "mutated": "\n".join([""] * len(block)),
                }
            )
    return sites


def pick(sites, count, rng):
    """`count` sites drawn without replacement, in rounds: each round takes
    one site of every kind still left, in a shuffled order, so that a file's
    few mutants spread over the kinds of change instead of all moving
    literals."""
    by_kind = {}
    for s in sites:
        by_kind.setdefault(s["kind"], []).append(s)
    chosen = []
    while len(chosen) < count and by_kind:
        kinds = sorted(by_kind)
        rng.shuffle(kinds)
        for kind in kinds:
            if len(chosen) == count:
                break
            pool = by_kind[kind]
            chosen.append(pool.pop(rng.randrange(len(pool))))
            if not pool:
                del by_kind[kind]
    return sorted(chosen, key=lambda s: (s["line"], s["col"], s["change"]))


def sample_file(path, text, count, seed):
    """The mutants of one file for a seed: the same for the same seed, file
    name and text, whatever other files are in the run."""
    rng = random.Random("%s:%s" % (seed, path))
    chosen = pick(find_sites(text), count, rng)
    for s in chosen:
        s["file"] = path
        s["id"] = "%s:%d:%d:%s" % (path, s["line"], s["col"], s["change"])
    return chosen


def apply_mutant(text, mutant):
    """The file's text with the mutant applied, found by its original lines
    (the nearest occurrence to its recorded line, so that a re-run on a later
    commit finds it where lines moved). None if the original lines are gone."""
    lines = text.split("\n")
    block = mutant["original"].split("\n")
    size = len(block)
    want = mutant["line"] - 1
    best = None
    for i in range(0, len(lines) - size + 1):
        if lines[i : i + size] == block and (best is None or abs(i - want) < abs(best - want)):
            best = i
    if best is None:
        return None
    return "\n".join(lines[:best] + mutant["mutated"].split("\n") + lines[best + size :])


# ---------------------------------------------------------------------------
# Which targets contain a file and which tests cover it

IN_PROCESS = ["kesta_processor_tests", "kesta_ui_tests", "kesta_horizon_tests"]


def suites_for(path):
    """The in-process test programs for a source file, its own folder's
    first. Engine files are tested by the engine suite, then the processor's."""
    top = path.split("/")[0]
    if top == "engine":
        return ["kesta_engine_tests", "kesta_processor_tests"]
    first = {"ui": "kesta_ui_tests", "horizon": "kesta_horizon_tests", "processor": "kesta_processor_tests"}.get(top)
    if first is None:
        return list(IN_PROCESS)
    return [first] + [s for s in IN_PROCESS if s != first]


HOST_TARGETS = ["KestaPlugin_VST3", "kesta_host_tests"]


# ---------------------------------------------------------------------------
# Running


def run(cmd, cwd=None, env=None, timeout=None, log=None):
    """Runs a command in a process group of its own; on timeout the whole
    group (X server included) is killed. Returns (status, output, seconds),
    status None on timeout."""
    start = time.monotonic()
    proc = subprocess.Popen(
        cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True
    )
    try:
        out, _ = proc.communicate(timeout=timeout)
        status = proc.returncode
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                out, _ = proc.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                out, _ = proc.communicate()
        except ProcessLookupError:
            out, _ = proc.communicate()
        status = None
    text = out.decode("utf-8", "replace")
    if log:
        with open(log, "a") as f:
            f.write("$ %s\n%s\n" % (" ".join(cmd), text[-200000:]))
    return status, text, time.monotonic() - start


FAILED_RE = re.compile(r"^\[  FAILED  \] ([\w/]+\.[\w/]+)", re.M)


def failed_tests(output):
    names = []
    for name in FAILED_RE.findall(output):
        if name not in names:
            names.append(name)
    return names


class Worker:
    """One worktree of the commit under test, with a build folder of its own
    configured for quick rebuilds (no LTO, no benchmarks)."""

    def __init__(self, index, args, repo, commit):
        self.index = index
        self.args = args
        self.repo = repo
        self.commit = commit
        self.root = os.path.join(args.work, "w%d" % index)
        self.build = os.path.join(self.root, "build")
        self.log = os.path.join(args.work, "w%d.log" % index)
        self.excluded = {}
        self.baseline_seconds = {}
        self.ready = threading.Event()
        self.special = {}

    def prepare(self, suites, host):
        if os.path.isdir(self.root):
            run(["git", "-C", self.root, "checkout", "--force", "--detach", self.commit], log=self.log)
            run(["git", "-C", self.root, "reset", "--hard", "--quiet"], log=self.log)
        else:
            status, out, _ = run(
                ["git", "-C", self.repo, "worktree", "add", "--force", "--detach", self.root, self.commit],
                log=self.log,
            )
            if status != 0:
                raise RuntimeError("worktree %s: %s" % (self.root, out))
        self._without_lto()
        status, out, _ = run(
            [
                "cmake", "-S", self.root, "-B", self.build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-DKESTA_BUILD_BENCH=OFF", "-DKESTA_LTO=OFF",
            ],
            log=self.log,
        )
        if status != 0:
            raise RuntimeError("configure %s failed:\n%s" % (self.build, out[-4000:]))
        targets = list(suites) + (HOST_TARGETS if host else [])
        status, out, _ = self.build_targets(targets, timeout=7200, jobs=self.args.prepare_jobs)
        if status != 0:
            raise RuntimeError("the unmutated tree does not build in %s:\n%s" % (self.build, out[-4000:]))
        self.ready.set()
        self.special = self._special_entries()
        # The tests that fail on the unmutated tree in one process: they tell
        # nothing about a mutant.
        for suite in targets:
            if suite == "KestaPlugin_VST3":
                continue
            status, out, seconds = self.run_suite(suite, fail_fast=False, excluded=[], timeout=1800)
            self.excluded[suite] = failed_tests(out) if status != 0 else []
            if status is None:
                self.excluded[suite].append("(timed out)")
            elif status != 0 and not self.excluded[suite]:
                raise RuntimeError("%s fails on the unmutated tree without naming a test:\n%s" % (suite, out[-4000:]))
            self.baseline_seconds[suite] = seconds
            for entry in self.special.get(suite, []):
                status, out, seconds = self.run_special(entry, timeout=600)
                if status != 0:
                    self.excluded[suite].append(entry["name"])
                entry["seconds"] = seconds

    def _special_entries(self):
        """The CTest entries that run one of the suites' programs again with
        an environment of their own (another screen, a broken OpenGL): the
        direct run of the program does not cover them."""
        status, out, _ = run(["ctest", "--test-dir", self.build, "--show-only=json-v1"])
        entries = {}
        if status != 0:
            return entries
        for test in json.loads(out[out.index("{"):])["tests"]:
            env = []
            for prop in test.get("properties", []):
                if prop["name"] == "ENVIRONMENT":
                    env = prop["value"]
            extra = [e for e in env if not e.startswith("HOME=")]
            command = test.get("command", [])
            if not extra or not command:
                continue
            filters = [c[len("--gtest_filter="):] for c in command if c.startswith("--gtest_filter=")]
            if any(fnmatch.fnmatchcase(f, pat) for f in filters for pat in self.args.exclude):
                continue
            suite = next((os.path.basename(c) for c in command if os.path.basename(c).startswith("kesta_")), None)
            if suite:
                entries.setdefault(suite, []).append(
                    {"name": "ctest:" + test["name"], "command": command, "env": dict(e.split("=", 1) for e in extra)})
        return entries

    def run_special(self, entry, timeout):
        home = tempfile.mkdtemp(prefix="home-", dir=self.args.work)
        env = dict(os.environ)
        env.pop("KESTA_RENDERER", None)
        env.update({"HOME": home, "XDG_CONFIG_HOME": os.path.join(home, ".config"), "LIBGL_ALWAYS_SOFTWARE": "1"})
        env.update(entry["env"])
        try:
            return run(entry["command"], cwd=home, env=env, timeout=timeout)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def _without_lto(self):
        """Older commits lack the KESTA_LTO option: drop the bundle's LTO
        flags in this scratch worktree by hand."""
        path = os.path.join(self.root, "cmake", "KestaPlugin.cmake")
        if not os.path.exists(path):
            return
        with open(path) as f:
            text = f.read()
        if "KESTA_LTO" not in text and "juce::juce_recommended_lto_flags" in text:
            with open(path, "w") as f:
                f.write(text.replace(" juce::juce_recommended_lto_flags", ""))

    def build_targets(self, targets, timeout, jobs=None):
        return run(
            ["cmake", "--build", self.build, "-j", str(jobs or self.args.build_jobs), "--target"] + list(targets),
            timeout=timeout,
            log=self.log,
        )

    def run_suite(self, suite, fail_fast, excluded, timeout):
        binary = os.path.join(self.build, "tests", suite)
        home = tempfile.mkdtemp(prefix="home-", dir=self.args.work)
        env = dict(os.environ)
        env.update(
            {
                "HOME": home,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "LIBGL_ALWAYS_SOFTWARE": "1",
            }
        )
        env.pop("KESTA_RENDERER", None)
        cmd = [os.path.join(self.root, "tests", "support", "with-private-x.sh"), binary]
        if fail_fast:
            cmd.append("--gtest_fail_fast")
        names = [n for n in list(excluded) + self.args.exclude if not n.startswith(("(", "ctest:"))]
        if names:
            cmd.append("--gtest_filter=-" + ":".join(names))
        try:
            return run(cmd, cwd=home, env=env, timeout=timeout)
        finally:
            shutil.rmtree(home, ignore_errors=True)

    def suite_timeout(self, suite):
        base = self.baseline_seconds.get(suite, 60.0)
        return max(self.args.min_timeout, base * self.args.timeout_factor)

    def test(self, mutant, in_process, host):
        """Applies one mutant, builds, runs, restores. Returns the result."""
        path = os.path.join(self.root, mutant["file"])
        with open(path, "rb") as f:
            original = f.read()
        result = {k: mutant[k] for k in ("id", "file", "line", "end", "col", "kind", "change", "original", "mutated")}
        result.update({"worker": self.index, "stages": []})
        mutated = apply_mutant(original.decode("utf-8"), mutant)
        if mutated is None:
            result["status"] = "not found"
            return result
        start = time.monotonic()
        try:
            with open(path, "wb") as f:
                f.write(mutated.encode("utf-8"))
            stages = []
            if in_process:
                stages += [(s, [s]) for s in suites_for(mutant["file"])]
            if host:
                stages.append(("kesta_host_tests", HOST_TARGETS))
            result["status"] = "survived"
            for suite, targets in stages:
                status, out, seconds = self.build_targets(targets, timeout=self.args.build_timeout)
                stage = {"suite": suite, "build_seconds": round(seconds, 1)}
                result["stages"].append(stage)
                if status != 0:
                    stage["result"] = "does not compile"
                    result["status"] = "does not compile"
                    errors = [l for l in out.splitlines() if "error" in l]
                    result["error"] = "\n".join(errors[:3]) if errors else out[-600:]
                    break
                status, out, seconds = self.run_suite(
                    suite, True, self.excluded.get(suite, []), self.suite_timeout(suite)
                )
                stage["run_seconds"] = round(seconds, 1)
                if status is None:
                    stage["result"] = "timeout"
                    result["status"] = "timeout"
                    result["killed_by"] = suite
                    result["tests"] = [l for l in out.splitlines() if l.startswith("[ RUN      ]")][-1:]
                    break
                if status != 0:
                    names = failed_tests(out)
                    stage["result"] = "killed"
                    result["status"] = "killed"
                    result["killed_by"] = suite
                    if not names:
                        # A crash names no failure: the test that was running.
                        running = [l[len("[ RUN      ] "):] for l in out.splitlines() if l.startswith("[ RUN      ] ")]
                        names = ["(exit status %d in %s)" % (status, running[-1] if running else "?")]
                    result["tests"] = names
                    if names[0].startswith("(exit"):
                        result["output_tail"] = out[-600:]
                    break
                for entry in self.special.get(suite, []):
                    if entry["name"] in self.excluded.get(suite, []):
                        continue
                    status, out, seconds = self.run_special(
                        entry, max(self.args.min_timeout, entry.get("seconds", 30.0) * self.args.timeout_factor))
                    stage["run_seconds"] = round(stage["run_seconds"] + seconds, 1)
                    if status != 0:
                        result["status"] = "timeout" if status is None else "killed"
                        stage["result"] = result["status"]
                        result["killed_by"] = suite
                        result["tests"] = [entry["name"]]
                        break
                if result["status"] != "survived":
                    break
                stage["result"] = "passed"
        finally:
            with open(path, "wb") as f:
                f.write(original)
        result["seconds"] = round(time.monotonic() - start, 1)
        return result


# ---------------------------------------------------------------------------
# The report


class Report:
    def __init__(self, out, meta, mutants, previous):
        self.out = out
        self.meta = meta
        self.mutants = mutants
        self.results = previous
        self.lock = threading.Lock()
        os.makedirs(out, exist_ok=True)

    def add(self, result):
        with self.lock:
            self.results[result["id"]] = result
            self.write()

    def write(self):
        files = {}
        for m in self.mutants:
            files.setdefault(m["file"], {"mutants": 0, "killed": 0, "survived": 0, "does not compile": 0,
                                         "timeout": 0, "not found": 0, "pending": 0})
            st = files[m["file"]]
            st["mutants"] += 1
            r = self.results.get(m["id"])
            st[r["status"] if r else "pending"] += 1
        self.meta["updated"] = _now()
        data = {
            "meta": self.meta,
            "files": files,
            "results": [self.results[m["id"]] for m in self.mutants if m["id"] in self.results],
            "pending": [m["id"] for m in self.mutants if m["id"] not in self.results],
        }
        _write_atomically(os.path.join(self.out, "report.json"), json.dumps(data, indent=1))
        _write_atomically(os.path.join(self.out, "report.md"), self.markdown(files, data["results"]))

    def markdown(self, files, results):
        m = self.meta
        total = {k: sum(f[k] for f in files.values()) for k in next(iter(files.values()), {})}
        out = ["# Mutation run", ""]
        out.append("Commit `%s`, seed %s, stages: %s. Started %s, updated %s%s." % (
            m["commit"], m["seed"], m["stages"], m["started"], m["updated"],
            ", finished" if m.get("finished") else ", stopped" if m.get("stopped") else " (running)"))
        out.append("")
        out.append("Command: `%s`" % m["command"])
        out.append("")
        if m.get("note"):
            out.append("Note: %s." % m["note"])
            out.append("")
        if total:
            scored = total["killed"] + total["timeout"] + total["survived"]
            out.append("Total: %d mutants, %d killed, %d timeouts (count as killed), %d survived, %d do not "
                       "compile, %d pending%s." % (
                           total["mutants"], total["killed"], total["timeout"], total["survived"],
                           total["does not compile"], total["pending"],
                           ", score %.0f %%" % (100.0 * (scored - total["survived"]) / scored) if scored else ""))
            out.append("")
        out.append("| file | mutants | killed | timeouts | survived | not compiled | pending |")
        out.append("|---|---:|---:|---:|---:|---:|---:|")
        for name in sorted(files):
            f = files[name]
            out.append("| %s | %d | %d | %d | %d | %d | %d |" % (
                name, f["mutants"], f["killed"], f["timeout"], f["survived"], f["does not compile"], f["pending"]))
        out.append("")
        out.append("## Survivors")
        out.append("")
        for r in results:
            if r["status"] == "survived":
                out.append("- `%s:%d` (%s, %s)" % (r["file"], r["line"], r["kind"], r["change"]))
                out.append("  - was: `%s`" % r["original"].strip().replace("\n", " ⏎ "))
                out.append("  - now: `%s`" % (r["mutated"].strip().replace("\n", " ⏎ ") or "(removed)"))
        timeouts = [r for r in results if r["status"] == "timeout"]
        if timeouts:
            out.append("")
            out.append("## Timeouts (counted as killed)")
            out.append("")
            for r in timeouts:
                out.append("- `%s:%d` (%s) in %s, last test started: %s" % (
                    r["file"], r["line"], r["change"], r.get("killed_by"), ", ".join(r.get("tests", [])) or "?"))
        out.append("")
        out.append("## Tests left out (they fail on the unmutated tree, run in one process)")
        out.append("")
        if m.get("always_excluded"):
            out.append("- left out by request: %s" % ", ".join(m["always_excluded"]))
        for suite, names in sorted(m.get("excluded", {}).items()):
            out.append("- %s: %s" % (suite, ", ".join(names) if names else "none"))
        out.append("")
        out.append("## Every mutant")
        out.append("")
        out.append("| file:line | change | result | by |")
        out.append("|---|---|---|---|")
        for r in results:
            by = ", ".join(r.get("tests", [])) if r["status"] in ("killed", "timeout") else ""
            out.append("| %s:%d | %s | %s | %s |" % (r["file"], r["line"], r["change"], r["status"], by))
        out.append("")
        return "\n".join(out)


def _write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, path)


def _now():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")


# ---------------------------------------------------------------------------
# Choosing the files and the sample


def git(repo, *args):
    return subprocess.run(["git", "-C", repo] + list(args), check=True, stdout=subprocess.PIPE).stdout.decode()


def select_files(repo, commit, patterns):
    """The .cpp files of the commit that the patterns name: a file, a folder
    (its own .cpp files, not those of subfolders) or a glob."""
    tracked = [p for p in git(repo, "ls-tree", "-r", "--name-only", commit).splitlines() if p.endswith(".cpp")]
    chosen = []
    for pattern in patterns:
        pattern = pattern.rstrip("/")
        hits = [p for p in tracked if p == pattern or os.path.dirname(p) == pattern or fnmatch.fnmatchcase(p, pattern)]
        if not hits:
            raise SystemExit("no .cpp file of %s matches %s" % (commit, pattern))
        chosen += [h for h in hits if h not in chosen]
    return chosen


def build_sample(repo, commit, files, count, count_for, seed):
    mutants = []
    for path in files:
        text = git(repo, "show", "%s:%s" % (commit, path))
        mutants += sample_file(path, text, count_for.get(path, count), seed)
    return mutants


def main(argv=None):
    parser = argparse.ArgumentParser(description="Mutation runner: which small changes do the tests notice?")
    parser.add_argument("--file", action="append", default=[], help="a .cpp file, a folder or a glob (repeatable)")
    parser.add_argument("--count", type=int, default=8, help="mutants a file (default 8)")
    parser.add_argument("--count-for", action="append", default=[], metavar="FILE=N", help="another count for one file")
    parser.add_argument("--seed", default="1", help="the seed of the sample")
    parser.add_argument("--commit", default="HEAD", help="the commit under test (default HEAD)")
    parser.add_argument("--list", action="store_true", help="print the sample and stop")
    parser.add_argument("--jobs", type=int, default=4, help="worktrees side by side (default 4)")
    parser.add_argument("--build-jobs", type=int, default=2, help="compile jobs a worktree (default 2)")
    parser.add_argument("--prepare-jobs", type=int, default=6, help="compile jobs of a worktree's first build (default 6)")
    parser.add_argument("--out", default="mutants-out", help="folder of report.md and report.json")
    parser.add_argument("--work", default=None, help="scratch folder of the worktrees (default ../mutants-work)")
    parser.add_argument("--host", action="store_true", help="run the host suite on what the in-process suites let through")
    parser.add_argument("--host-only", action="store_true", help="run the host suite only (with --rerun of survivors)")
    parser.add_argument("--rerun", metavar="REPORT.json", help="re-run the survivors of an earlier report")
    parser.add_argument("--resume", action="store_true", help="keep the results already in --out for the same sample")
    parser.add_argument("--exclude", action="append", default=[], metavar="PATTERN",
                        help="a GoogleTest pattern of tests never run (repeatable), e.g. 'HostClicksUnderLoad.*'")
    parser.add_argument("--timeout-factor", type=float, default=4.0, help="a suite's limit, in unmutated runs (default 4)")
    parser.add_argument("--min-timeout", type=float, default=60.0, help="the least limit of a suite run, seconds")
    parser.add_argument("--build-timeout", type=float, default=900.0, help="limit of one build, seconds")
    args = parser.parse_args(argv)

    repo = os.path.abspath(git(os.getcwd(), "rev-parse", "--show-toplevel").strip())
    commit = git(repo, "rev-parse", args.commit + "^{commit}").strip()
    args.work = os.path.abspath(args.work or os.path.join(os.path.dirname(repo), "mutants-work"))
    count_for = {}
    for item in args.count_for:
        name, _, n = item.rpartition("=")
        count_for[name] = int(n)

    if args.rerun:
        with open(args.rerun) as f:
            earlier = json.load(f)
        mutants = [r for r in earlier["results"] if r["status"] == "survived"]
        if args.file:
            keep = set(select_files(repo, commit, args.file))
            mutants = [m for m in mutants if m["file"] in keep]
        seed = earlier["meta"]["seed"]
    else:
        if not args.file:
            parser.error("name the files (--file)")
        files = select_files(repo, commit, args.file)
        unknown = set(count_for) - set(files)
        if unknown:
            parser.error("--count-for names files outside the run: %s" % ", ".join(sorted(unknown)))
        mutants = build_sample(repo, commit, files, args.count, count_for, args.seed)
        seed = args.seed

    unique = {}
    for m in mutants:
        unique.setdefault(m["id"], m)
    mutants = list(unique.values())

    if args.list:
        for m in mutants:
            print("%s:%d  %-14s %s" % (m["file"], m["line"], m["kind"], m["change"]))
            print("    - %s" % m["original"].strip().replace("\n", "\n      "))
            print("    + %s" % (m["mutated"].strip().replace("\n", "\n      ") or "(removed)"))
        print("%d mutants in %d files" % (len(mutants), len({m["file"] for m in mutants})), file=sys.stderr)
        return 0

    in_process = not args.host_only
    host = args.host or args.host_only
    suites = sorted({s for m in mutants for s in suites_for(m["file"])}) if in_process else []
    stages = ("in-process" if in_process else "") + (" then host" if in_process and host else "host" if host else "")
    meta = {
        "commit": commit,
        "seed": seed,
        "stages": stages,
        "command": " ".join([os.path.relpath(sys.argv[0], repo) if sys.argv[0] else "mutants.py"] + sys.argv[1:]),
        "started": _now(),
        "jobs": args.jobs,
        "build_jobs": args.build_jobs,
        "always_excluded": args.exclude,
    }
    previous = {}
    report_json = os.path.join(args.out, "report.json")
    if args.resume and os.path.exists(report_json):
        with open(report_json) as f:
            old = json.load(f)
        if old["meta"]["commit"] == commit:
            ids = {m["id"] for m in mutants}
            previous = {r["id"]: r for r in old["results"] if r["id"] in ids}
    report = Report(args.out, meta, mutants, previous)
    report.write()

    os.makedirs(args.work, exist_ok=True)
    workers = [Worker(i + 1, args, repo, commit) for i in range(args.jobs)]
    todo = [m for m in mutants if m["id"] not in previous]
    queue_lock = threading.Lock()
    started = time.monotonic()

    # SIGTERM or Ctrl-C: each worker finishes the mutant it holds (so that
    # its file is restored) and the report is written as it stands.
    stopping = threading.Event()

    def stop(signum, frame):
        stopping.set()
        print("stopping after the mutants in hand", file=sys.stderr, flush=True)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    def serve(worker):
        # The first worker builds alone, so that the others find its objects
        # in ccache instead of compiling the same files side by side.
        if worker is not workers[0]:
            workers[0].ready.wait()
        try:
            worker.prepare(suites, host)
        finally:
            worker.ready.set()
        with report.lock:
            meta.setdefault("excluded", {})
            for suite, names in worker.excluded.items():
                merged = meta["excluded"].setdefault(suite, [])
                merged += [n for n in names if n not in merged]
            meta.setdefault("baseline_seconds", {})["w%d" % worker.index] = {
                k: round(v, 1) for k, v in worker.baseline_seconds.items()}
        while not stopping.is_set():
            with queue_lock:
                if not todo:
                    return
                mutant = todo.pop(0)
            result = worker.test(mutant, in_process, host)
            report.add(result)
            print("[w%d] %s: %s %s" % (worker.index, mutant["id"], result["status"],
                                       ", ".join(result.get("tests", []))), flush=True)

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(serve, w) for w in workers]
        while not all(f.done() for f in futures):
            time.sleep(0.5)
        for fut in futures:
            fut.result()
    meta["finished" if not stopping.is_set() else "stopped"] = _now()
    meta["wall_seconds"] = round(time.monotonic() - started)
    report.write()
    return 0


if __name__ == "__main__":
    sys.exit(main())
