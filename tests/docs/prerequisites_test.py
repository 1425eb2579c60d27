#!/usr/bin/env python3
"""The prerequisites, stated in three places, are one list: the README's
packages are exactly those .ci/run installs, the README's packages of the
native build alone exactly those scripts/demo.sh installs (all of them among
.ci/run's).

usage: prerequisites_test.py SOURCE_DIR
"""
import os
import re
import sys


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def installed(script):
    """The packages of the script's apt-get install command."""
    match = re.search(r"apt-get install -y -q --no-install-recommends \\\n((?:.*\\\n)*.*\n)", script)
    if not match:
        return None
    words = match.group(1).replace("\\\n", " ").split()
    return {w for w in words if not w.startswith("-")}


def quoted_after(text, phrase):
    """The words of the first `...` span after phrase (it may span lines)."""
    at = text.find(phrase)
    if at < 0:
        return None
    match = re.search(r"`([^`]*)`", text[at + len(phrase):], re.S)
    return set(match.group(1).split()) if match else None


def main(argv):
    if len(argv) != 1:
        print(__doc__)
        return 64
    root = argv[0]
    ci = installed(read(root, ".ci/run"))
    demo = installed(read(root, "scripts/demo.sh"))
    readme = read(root, "README.md")
    readme_all = quoted_after(readme, "Prerequisites on Debian 12 (what `.ci/run` installs):")
    readme_native = quoted_after(readme, "The native build alone needs only")
    problems = []
    for name, found in [(".ci/run's apt-get install", ci), ("scripts/demo.sh's apt-get install", demo),
                        ("the README's prerequisites", readme_all),
                        ("the README's packages of the native build", readme_native)]:
        if not found:
            problems.append(f"{name}: not found")
    if not problems:
        for package in sorted(ci - readme_all):
            problems.append(f"README.md: .ci/run installs {package}, the prerequisites omit it")
        for package in sorted(readme_all - ci):
            problems.append(f"README.md: the prerequisites name {package}, .ci/run does not install it")
        for package in sorted(demo ^ readme_native):
            problems.append(f"README.md and scripts/demo.sh differ on the native build's {package}")
        for package in sorted(demo - ci):
            problems.append(f"scripts/demo.sh installs {package}, .ci/run does not")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
