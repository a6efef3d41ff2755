#!/usr/bin/env python3
"""Counts the bindings and functions the QML compiler cannot compile to C++.

Runs every qmllint command of the build's all_qmllint target again with the compiler
category on and JSON output, and fails when more are refused than the budget allows, so
an edge that loses its type (a `var`, a QVariant property, an unbound name in a delegate)
shows up here instead of silently falling back to the interpreter. Each refusal is
listed, so the figure can be read file by file.

usage: check_qml_compiled.py <build dir> <budget> [<ninja>]
"""
import collections
import json
import subprocess
import sys


def lint_commands(build_dir, ninja):
    out = subprocess.run([ninja, '-C', build_dir, '-t', 'commands', 'all_qmllint'],
                         check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if '/qmllint ' in line]


def refusals(command):
    # "cd <dir> && <qmllint ...>": run the same lint with the compiler category reported.
    proc = subprocess.run(command + ' --compiler info --json -', shell=True,
                          capture_output=True, text=True)
    try:
        report = json.loads(proc.stdout)
    except json.JSONDecodeError:
        sys.exit('qmllint gave no report for: ' + command + '\n' + proc.stderr)
    for file in report.get('files', []):
        for warning in file.get('warnings', []):
            message = warning.get('message', '')
            if 'compile' in message:
                yield file['filename'], warning.get('line', 0), message


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    build_dir, budget = sys.argv[1], int(sys.argv[2])
    ninja = sys.argv[3] if len(sys.argv) == 4 else 'ninja'
    found = []
    for command in lint_commands(build_dir, ninja):
        found.extend(refusals(command))
    per_file = collections.Counter(name for name, _, _ in found)
    for name, line, message in sorted(found):
        print(f'{name}:{line}: {message}')
    print()
    for name, count in per_file.most_common():
        print(f'{count:4d} {name}')
    print(f'\n{len(found)} bindings or functions are not compiled (budget {budget}).')
    if len(found) > budget:
        sys.exit('More QML is left to the interpreter than the budget allows.')


if __name__ == '__main__':
    main()
