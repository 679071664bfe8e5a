#!/usr/bin/env python3
"""Writes a drawing of real icons laid out as a designer keeps an icon sheet, for bench_documents.

The icons come from an open-licensed icon package fetched with `npm pack` into a temporary folder
(nothing is kept but the drawing). Every icon becomes a group with the icon's name as its id
("icon-alarm"), placed in a grid in the layer "Icons"; its name is written under it in the layer
"Names", in DejaVu Sans. Ids inside an icon get the icon's name in front, so no two icons share one.

    bench/make_icon_drawing.py --count 1000 /tmp/icons-1000.svg
    TESVIRA_BENCH_DRAWING=/tmp/icons-1000.svg TESVIRA_BENCH_PATTERN='^icon-' build/bench/bench_documents
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tarfile
import tempfile
import xml.etree.ElementTree as ET

SVG = "http://www.w3.org/2000/svg"
XLINK = "http://www.w3.org/1999/xlink"
INKSCAPE = "http://www.inkscape.org/namespaces/inkscape"
SODIPODI = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
for prefix, uri in (("", SVG), ("xlink", XLINK), ("inkscape", INKSCAPE), ("sodipodi", SODIPODI)):
    ET.register_namespace(prefix, uri)

CELL_W, CELL_H, ICON = 96, 112, 48
COLUMNS = 25
INK = "#1f2937"


def fetch_icons(package, folder):
    """The package's SVG files, sorted by name: its icons/ folder where it has one."""
    tarball = subprocess.run(["npm", "pack", "--silent", package], cwd=folder, check=True,
                             capture_output=True, text=True).stdout.strip().splitlines()[-1]
    with tarfile.open(pathlib.Path(folder) / tarball) as archive:
        if hasattr(tarfile, "data_filter"):
            archive.extractall(folder, filter="data")
        else:
            archive.extractall(folder)
    root = pathlib.Path(folder) / "package"
    icons = root / "icons"
    return sorted((icons if icons.is_dir() else root).rglob("*.svg"))


def local(tag):
    return tag.rsplit("}", 1)[-1]


def rename_ids(element, prefix):
    """Gives every id inside the icon the prefix, and every reference to one of them."""
    ids = {e.get("id") for e in element.iter() if e.get("id")}
    if not ids:
        return

    def fix(value):
        return re.sub(r"url\(\s*#([^)\s]+)\s*\)",
                      lambda m: "url(#%s%s)" % (prefix if m.group(1) in ids else "", m.group(1)), value)

    for e in element.iter():
        for name, value in list(e.attrib.items()):
            if name == "id":
                e.set(name, prefix + value)
            elif local(name) == "href" and value.startswith("#") and value[1:] in ids:
                e.set(name, "#" + prefix + value[1:])
            elif "url(" in value:
                e.set(name, fix(value))


def icon_group(path, index):
    name = re.sub(r"[^A-Za-z0-9_.-]", "-", path.stem)
    source = ET.parse(path).getroot()
    view = [float(v) for v in re.split(r"[\s,]+", source.get("viewBox", "0 0 24 24").strip())]
    scale = ICON / max(view[2], view[3])
    column, row = index % COLUMNS, index // COLUMNS
    x = column * CELL_W + (CELL_W - ICON) / 2 - view[0] * scale
    y = row * CELL_H + 16 - view[1] * scale
    group = ET.Element("{%s}g" % SVG, {"transform": "translate(%g,%g) scale(%g)" % (x, y, scale)})
    # What the icon's root set for all it holds (currentColor paint, strokes) stays on its group.
    for attribute, value in source.attrib.items():
        if local(attribute) in ("fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "style"):
            group.set(attribute, value.replace("currentColor", INK))
    if "fill" not in group.attrib and "style" not in group.attrib:
        group.set("fill", INK)
    for child in list(source):
        if local(child.tag) in ("title", "desc", "metadata"):
            continue
        group.append(child)
    rename_ids(group, name + "-")
    group.set("id", "icon-" + name)
    for e in group.iter():
        for attribute, value in list(e.attrib.items()):
            if "currentColor" in value:
                e.set(attribute, value.replace("currentColor", INK))
    label = ET.Element("{%s}text" % SVG, {
        "x": "%g" % (column * CELL_W + CELL_W / 2),
        "y": "%g" % (row * CELL_H + 16 + ICON + 22),
        "style": "font-family:'DejaVu Sans';font-size:10px;text-anchor:middle;fill:#4b5563",
    })
    label.text = path.stem
    return group, label


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("output", help="the drawing to write")
    parser.add_argument("--count", type=int, default=1000, help="icons in the drawing (default 1000)")
    parser.add_argument("--package", default="bootstrap-icons@1.13.2",
                        help="npm package with the icons (default bootstrap-icons@1.13.2, MIT)")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        files = fetch_icons(args.package, folder)
        if len(files) < args.count:
            sys.exit("%s has %d icons, fewer than %d" % (args.package, len(files), args.count))
        placed = [icon_group(path, i) for i, path in enumerate(files[:args.count])]

    rows = (args.count + COLUMNS - 1) // COLUMNS
    width, height = COLUMNS * CELL_W, rows * CELL_H
    root = ET.Element("{%s}svg" % SVG, {
        "width": "%dmm" % round(width * 25.4 / 96), "height": "%dmm" % round(height * 25.4 / 96),
        "viewBox": "0 0 %d %d" % (width, height), "version": "1.1",
    })
    ET.SubElement(root, "{%s}namedview" % SODIPODI, {"id": "namedview1", "pagecolor": "#ffffff",
                                                      "{%s}document-units" % INKSCAPE: "mm"})
    background = ET.SubElement(root, "{%s}g" % SVG, {"id": "layer-sheet", "{%s}groupmode" % INKSCAPE: "layer",
                                                    "{%s}label" % INKSCAPE: "Sheet",
                                                    "{%s}insensitive" % SODIPODI: "true"})
    ET.SubElement(background, "{%s}rect" % SVG, {"id": "sheet", "x": "0", "y": "0", "width": str(width),
                                                 "height": str(height), "fill": "#f9fafb"})
    icons = ET.SubElement(root, "{%s}g" % SVG, {"id": "layer-icons", "{%s}groupmode" % INKSCAPE: "layer",
                                               "{%s}label" % INKSCAPE: "Icons"})
    names = ET.SubElement(root, "{%s}g" % SVG, {"id": "layer-names", "{%s}groupmode" % INKSCAPE: "layer",
                                               "{%s}label" % INKSCAPE: "Names"})
    for group, label in placed:
        icons.append(group)
        names.append(label)
    ET.indent(root)
    ET.ElementTree(root).write(args.output, encoding="utf-8", xml_declaration=True)
    print("%s: %d icons of %s, ids icon-<name>" % (args.output, args.count, args.package))


if __name__ == "__main__":
    main()
