#!/usr/bin/env python3
"""Checks the structure of the view modules.

Reads the link graph of the ui_<area> targets that CMake wrote at configure time
(`area: dependency dependency ...`, one area a line) and the Kestrove imports of each
area's QML files, and fails when
  - the link graph has a cycle;
  - an area's QML imports a Kestrove module its target does not link (directly or
    through an area it links), so the import works only when something else pulls it in;
  - the controls module imports or links any other area, or links anything but Qt
    (`kit: ...` lists everything it links);
  - a file of one area names a file of another by its resource path
    (qrc:/qt/qml/Kestrove/<Area>/...) rather than through that area's module;
  - an area links a module that is loaded at run time (`runtime: ui_x` lines): those are
    imported without a link on purpose, so that their libraries load only when used;
  - a C++ file of one feature area includes a header of another (`#include` or
    `Q_MOC_INCLUDE`): what two areas share lives in common or the kit, which every area
    may include. The shell assembles the window from every area and may include them all;
    common includes only itself and the kit, and the kit only itself.
Usage: check_ui_graph.py <graph file> <source root>
"""
import pathlib
import re
import sys


def read_graph(path):
    graph = {}
    runtime = set()
    kit = []
    for line in pathlib.Path(path).read_text().splitlines():
        if ':' not in line:
            continue
        area, deps = line.split(':', 1)
        if area.strip() == 'runtime':
            runtime.update(d for d in deps.split() if d)
            continue
        if area.strip() == 'kit':
            kit = [d for d in deps.split() if d]
            continue
        graph[area.strip()] = [d for d in deps.split() if d]
    return graph, runtime, kit


def find_cycle(graph):
    state = {}
    stack = []

    def visit(node):
        state[node] = 'open'
        stack.append(node)
        for dep in graph.get(node, []):
            if state.get(dep) == 'open':
                return stack[stack.index(dep):] + [dep]
            if dep not in state:
                cycle = visit(dep)
                if cycle:
                    return cycle
        stack.pop()
        state[node] = 'done'
        return None

    for node in sorted(graph):
        if node not in state:
            cycle = visit(node)
            if cycle:
                return cycle
    return None


def reachable(graph, start):
    seen = set()
    todo = [start]
    while todo:
        node = todo.pop()
        for dep in graph.get(node, []):
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def is_qt(link):
    # Qt6::Quick, and the generator expressions CMake writes for a private Qt link.
    return re.fullmatch(r'(\$<LINK_ONLY:)?Qt6::\w+>?', link) is not None


def module_target(uri):
    # Kestrove.Controls -> ui_controls
    return 'ui_' + uri.split('.', 1)[1].lower()


# Folders of src/ui that stand below the feature areas, and the one that stands above them.
LOWER = {'common': {'common', 'controls'}, 'controls': {'controls'}}
ASSEMBLER = 'shell'


def included_headers(path, ui):
    """The headers of src/ui that a C++ file includes, as paths relative to src/ui."""
    text = path.read_text()
    names = re.findall(r'^\s*#\s*include\s*"([^"]+)"', text, re.M)
    names += re.findall(r'Q_MOC_INCLUDE\(\s*"([^"]+)"\s*\)', text)
    headers = []
    for name in names:
        # "ui/<area>/X.h" from the source root, else a name beside the file ("X.h",
        # "../<area>/X.h") when one is there; anything else is outside the views.
        target = ui.parent / name if name.startswith('ui/') else path.parent / name
        if not name.startswith('ui/') and not target.exists():
            continue
        try:
            headers.append(target.resolve().relative_to(ui.resolve()))
        except ValueError:
            pass
    return headers


def area_include_faults(source):
    ui = source / 'src' / 'ui'
    faults = []
    for folder in sorted(p for p in ui.iterdir() if p.is_dir()):
        area = folder.name
        if area == ASSEMBLER:
            continue
        allowed = LOWER.get(area, {area, 'common', 'controls'})
        files = [f for pattern in ('*.h', '*.cpp') for f in sorted(folder.rglob(pattern))]
        for path in files:
            for header in included_headers(path, ui):
                if len(header.parts) > 1 and header.parts[0] not in allowed:
                    faults.append(f'{path.relative_to(source)} includes src/ui/{header}, '
                                  f'a header of the {header.parts[0]} area; move what '
                                  'the two share down to common or the kit')
    return faults


def main():
    graph, runtime, kit = read_graph(sys.argv[1])
    source = pathlib.Path(sys.argv[2])
    faults = []

    cycle = find_cycle(graph)
    if cycle:
        faults.append('the view modules link in a circle: ' + ' -> '.join(cycle))

    for area in sorted(graph):
        folder = source / 'src' / 'ui' / area[len('ui_'):]
        below = reachable(graph, area)
        for qml in sorted(folder.glob('*.qml')):
            for uri in re.findall(r'^import (Kestrove\.\w+)\s*$', qml.read_text(), re.M):
                target = module_target(uri)
                if target == area or target in runtime:
                    continue
                if target not in graph:
                    faults.append(f'{qml.relative_to(source)} imports {uri}, which is no view module')
                elif target not in below:
                    faults.append(f'{qml.relative_to(source)} imports {uri}, '
                                  f'but {area} does not link {target}')
    for area in sorted(graph):
        for dep in graph[area]:
            if dep in runtime:
                faults.append(f'{area} links {dep}, which loads only at run time')
    if graph.get('ui_controls'):
        faults.append('the controls module links other areas: ' + ' '.join(graph['ui_controls']))
    beyond_qt = [link for link in kit if not is_qt(link)]
    if beyond_qt:
        faults.append('the controls module links more than Qt: ' + ' '.join(beyond_qt))

    for area in sorted(graph):
        folder = source / 'src' / 'ui' / area[len('ui_'):]
        files = [f for pattern in ('*.qml', '*.h', '*.cpp') for f in sorted(folder.glob(pattern))]
        for path in files:
            for uri in re.findall(r'qrc:/qt/qml/Kestrove/(\w+)/', path.read_text()):
                if module_target('Kestrove.' + uri) != area:
                    faults.append(f'{path.relative_to(source)} names a file of Kestrove.{uri} '
                                  'by its resource path; import the module instead')

    faults += area_include_faults(source)

    for fault in faults:
        print(fault)
    if not faults:
        print(f'{len(graph)} view modules, no cycle, every import linked, the kit on Qt alone, '
              'no area including another')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
