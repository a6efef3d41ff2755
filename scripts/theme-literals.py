#!/usr/bin/env python3
"""Replaces the type sizes and spacings written as numbers in the views' QML with the
theme's named sizes (KestroveTheme.fontCaption, KestroveTheme.spacingM, ...). Numbers
without a name (a spacing of 5, say) stay as they are. Run from the repository root;
prints the files it changed."""
import pathlib
import re

FONTS = {10: 'fontMini', 11: 'fontCaption', 12: 'fontBody', 13: 'fontCallout',
         14: 'fontSubheading', 15: 'fontHeading', 16: 'fontTitleSmall', 17: 'fontTitleMedium',
         18: 'fontTitle', 21: 'fontTitleLarge', 30: 'fontDisplay', 31: 'fontDisplayLarge'}
SPACINGS = {2: 'spacingXXS', 4: 'spacingXS', 6: 'spacingS', 8: 'spacingM', 12: 'spacingL',
            16: 'spacingXL', 24: 'spacingXXL'}


def named(table, prefix):
    def replace(match):
        value = int(match.group(2))
        if value not in table:
            return match.group(0)
        return f'{match.group(1)}KestroveTheme.{table[value]}'
    return replace


def main():
    files = sorted(pathlib.Path('src').glob('ui/*/*.qml')) + sorted(pathlib.Path('src').glob('app/qml/*.qml'))
    for path in files:
        text = path.read_text()
        new = re.sub(r'(\bfont\.pixelSize: )(\d+)(?![\d.])', named(FONTS, 'font'), text)
        # Conditional sizes ("level === 1 ? 17 : 14") are named on both sides.
        new = re.sub(r'(\bfont\.pixelSize: [^;\n]*\? )(\d+)(?![\d.])', named(FONTS, 'font'), new)
        new = re.sub(r'(\bfont\.pixelSize: [^;\n]*\? KestroveTheme\.\w+ : )(\d+)(?![\d.])', named(FONTS, 'font'), new)
        new = re.sub(r'(\bspacing: )(\d+)(?![\d.])', named(SPACINGS, 'spacing'), new)
        if new == text:
            continue
        if 'import Kestrove.Controls' not in new and path.parent.name != 'controls':
            lines = new.split('\n')
            last_qt = max(i for i, line in enumerate(lines) if line.startswith('import Qt'))
            lines.insert(last_qt + 1, 'import Kestrove.Controls')
            new = '\n'.join(lines)
        path.write_text(new)
        print(path)


if __name__ == '__main__':
    main()
