#!/usr/bin/env python3
"""docs/simulator.md as a user follows it.

- The tools' options: each native tool's --help lists exactly the options
  the document's table lists for it (an option added to a tool, or dropped
  from the table, fails).
- The examples run as written: every command of a ```sh block (with
  build/native/bin/ the build's programs and /tmp/ a folder of the test's
  own) succeeds, and every "$ command" shown with its output gives that
  output.

usage: simulator_doc_test.py SOURCE_DIR BIN_DIR SCRATCH_DIR [--doc FILE]
       simulator_doc_test.py --selftest SOURCE_DIR BIN_DIR SCRATCH_DIR
       simulator_doc_test.py --options-of TOOL SOURCE_DIR COMMAND...
The self-test drops one option from a copy of the document and expects the
check to name it. --options-of compares the options COMMAND prints (a tool's
--help, e.g. through scripts/wine-run.sh) with the table's rows for TOOL.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys

TOOLS = ["hotsync", "pdbdump", "make_handheld", "make_example_handheld"]
# Tools the document lists that the native build does not have.
WINDOWS_ONLY = {"ty.exe"}
# Commands other tests run: scripts/demo.sh is demo_hints' (it builds).
RUN_ELSEWHERE = {"scripts/demo.sh": "demo_hints"}


def help_options(program, command=None):
    command = command or [program, "--help"]
    out = subprocess.run(command, capture_output=True, text=True, check=False, timeout=120)
    if out.returncode != 0:
        raise SystemExit(f"{' '.join(command)} exited with {out.returncode}")
    options = set(re.findall(r"^\s+(--[a-z][a-z-]*)", out.stdout, re.M))
    if "--help" not in options:
        raise SystemExit(f"{' '.join(command)} printed no option list:\n{out.stdout}")
    return options


def check_options_of(tool, source_dir, command):
    with open(os.path.join(source_dir, "docs/simulator.md"), encoding="utf-8") as f:
        listed = documented_options(f.read()).get(tool, set())
    have = help_options(tool, command)
    problems = [f"docs/simulator.md does not list {tool}'s option {o}" for o in sorted(have - listed)]
    problems += [f"docs/simulator.md lists {o} for {tool}, which has no such option"
                 for o in sorted(listed - have)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def documented_options(doc):
    options = {}
    for tool, option in re.findall(r"^\| `([^`]+)` \| `(--[a-z][a-z-]*)[^`]*` \|", doc, re.M):
        options.setdefault(tool, set()).add(option)
    return options


def check_options(doc, bin_dir):
    problems = []
    documented = documented_options(doc)
    for tool in TOOLS:
        have = help_options(os.path.join(bin_dir, tool))
        listed = documented.get(tool, set())
        for option in sorted(have - listed):
            problems.append(f"docs/simulator.md does not list {tool}'s option {option}")
        for option in sorted(listed - have):
            problems.append(f"docs/simulator.md lists {option} for {tool}, which has no such option")
    for tool in sorted(set(documented) - set(TOOLS) - WINDOWS_ONLY):
        problems.append(f"docs/simulator.md lists options of an unknown program {tool}")
    return problems


def localized(text, source_dir, bin_dir, scratch):
    # The document's /tmp/ first: the build folder may itself lie under /tmp.
    text = text.replace("/tmp/", scratch + "/")
    return text.replace("build/native/bin/", bin_dir + "/")


def run_sh_blocks(doc, source_dir, bin_dir, scratch):
    problems = []
    commands = 0
    for block in re.findall(r"^```sh\n(.*?)^```", doc, re.M | re.S):
        for line in block.splitlines():
            command = re.sub(r"\s+#.*$", "", line).strip()
            if not command:
                continue
            if command in RUN_ELSEWHERE:
                continue
            argv = shlex.split(localized(command, source_dir, bin_dir, scratch))
            out = subprocess.run(argv, cwd=source_dir, capture_output=True, text=True, check=False)
            commands += 1
            if out.returncode != 0:
                problems.append(f"`{command}` exited with {out.returncode}:\n{out.stderr}")
    if commands == 0:
        problems.append("docs/simulator.md: no ```sh command found to run")
    return problems


def run_transcripts(doc, source_dir, bin_dir, scratch):
    problems = []
    shown = 0
    work = os.path.join(scratch, "transcripts")
    os.makedirs(work, exist_ok=True)
    # The file the pdbdump example names: a text file, not a PDB file.
    with open(os.path.join(work, "notes.txt"), "w") as notes:
        notes.write("Shopping: nails, tulip bulbs\n")
    for block in re.findall(r"^```\n(.*?)^```", doc, re.M | re.S):
        lines = block.splitlines()
        i = 0
        while i < len(lines):
            if not lines[i].startswith("$ "):
                i += 1
                continue
            command = lines[i][2:]
            expected = []
            i += 1
            while i < len(lines) and not lines[i].startswith("$ "):
                expected.append(lines[i])
                i += 1
            argv = shlex.split(localized(command, source_dir, bin_dir, scratch))
            out = subprocess.run(argv, cwd=work, capture_output=True, text=True, check=False)
            shown += 1
            got = (out.stdout + out.stderr).splitlines()
            if got != expected:
                problems.append(f"`{command}` printed\n  " + "\n  ".join(got) +
                                "\nwhere docs/simulator.md shows\n  " + "\n  ".join(expected))
    if shown == 0:
        problems.append("docs/simulator.md: no $ command with its output found")
    return problems


def check(source_dir, bin_dir, scratch, doc_path):
    with open(doc_path, encoding="utf-8") as f:
        doc = f.read()
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    problems = check_options(doc, bin_dir)
    problems += run_sh_blocks(doc, source_dir, bin_dir, scratch)
    problems += run_transcripts(doc, source_dir, bin_dir, scratch)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


def selftest(source_dir, bin_dir, scratch):
    with open(os.path.join(source_dir, "docs/simulator.md"), encoding="utf-8") as f:
        doc = f.read()
    dropped = re.sub(r"^\| `hotsync` \| `--rounds N` \|.*\n", "", doc, flags=re.M)
    if dropped == doc:
        print("self-test: the table has no row for hotsync's --rounds to drop")
        return 1
    problems = check_options(dropped, bin_dir)
    expected = "docs/simulator.md does not list hotsync's option --rounds"
    if problems != [expected]:
        print("self-test: with hotsync's --rounds dropped the check said", problems)
        return 1
    print(f"self-test: dropping --rounds gives: {expected}")
    return 0


def main(argv):
    if argv and argv[0] == "--selftest":
        return selftest(*argv[1:4])
    if argv and argv[0] == "--options-of" and len(argv) > 3:
        return check_options_of(argv[1], argv[2], argv[3:])
    if len(argv) not in (3, 5):
        print(__doc__)
        return 64
    source_dir, bin_dir, scratch = (os.path.abspath(a) for a in argv[:3])
    doc = argv[4] if len(argv) == 5 else os.path.join(source_dir, "docs/simulator.md")
    return check(source_dir, bin_dir, scratch, doc)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
