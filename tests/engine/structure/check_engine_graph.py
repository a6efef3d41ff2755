#!/usr/bin/env python3
"""Checks the include graph of the engine.

The engine's helpers see the model that owns them through the narrow interface each
needs; only the model itself knows its whole header. Reads every .h and .cpp file under
src/engine and fails when
  - a file other than the model's own includes engine/AppModel.h;
  - the engine's headers include one another in a cycle.
Usage: check_engine_graph.py <source root>
"""
import pathlib
import re
import sys

# The cycle search is the one the UI areas' check uses.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / 'ui' / 'structure'))
from check_ui_graph import find_cycle  # noqa: E402

OWNER = {'AppModel.h', 'AppModel.cpp'}
INCLUDE = re.compile(r'^\s*#\s*include\s+"engine/([^"]+)"', re.MULTILINE)


def includes(path):
    return INCLUDE.findall(path.read_text(encoding='utf-8'))


def main():
    engine = pathlib.Path(sys.argv[1]) / 'src' / 'engine'
    files = sorted(p for p in engine.iterdir() if p.suffix in ('.h', '.cpp'))
    if not files:
        print(f'no engine sources under {engine}')
        return 1
    faults = []
    headers = {}
    for path in files:
        found = includes(path)
        if path.name not in OWNER and 'AppModel.h' in found:
            faults.append(f'{path.name} includes engine/AppModel.h: take the interface it needs')
        if path.suffix == '.h':
            headers[path.name] = [name for name in found if name.endswith('.h')]
    cycle = find_cycle(headers)
    if cycle:
        faults.append('include cycle: ' + ' -> '.join(cycle))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
