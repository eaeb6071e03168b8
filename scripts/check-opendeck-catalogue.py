#!/usr/bin/python3
"""Checks what OpenDeck's plug-in catalogue takes from us against its rules.

The catalogue is one JSON object keyed by bundle id; a submission adds our
entry to it, an icon named after the id and a release with a .zip or
.streamDeckPlugin asset. Its rules, as its own submission check applies them:
  - the key is the bundle id: every action's UUID begins with "<id>.";
  - "name", "author", "repository" and "description" are there; name and
    author are exactly the manifest's "Name" and "Author"; the repository is
    an HTTPS GitHub URL of one owner and repository; the description is the
    repository's sidebar text, which we keep equal to the manifest's
    "Description" so that all three say the same;
  - the file is tab-indented JSON exactly as json.dumps(indent="\\t",
    ensure_ascii=False) writes it, with a final newline, no duplicate keys;
  - the icon is a PNG of at least 144x144 pixels (the catalogue scales every
    icon to fit 144x144, so we give exactly that, square).
And the release asset, as OpenDeck installs it: a zip whose one top-level
folder is "<id>.sdPlugin" with the manifests, and the executable that the
Linux manifest names, executable by its owner once unpacked.

Usage: check-opendeck-catalogue.py ENTRY MANIFEST LINUX_MANIFEST ICON ASSET
Prints one line per rule broken and exits 1 if any is.
"""

import json
import stat
import struct
import sys
import zipfile
from urllib.parse import urlparse


def unique_object(pairs):
    result = {}
    for key, value in pairs:
        if key in result:
            raise ValueError(f"duplicate key {key!r}")
        result[key] = value
    return result


def check_entry(path, manifest, problems):
    text = open(path, encoding="utf-8").read()
    try:
        catalogue = json.loads(text, object_pairs_hook=unique_object)
    except ValueError as error:
        problems.append(f"{path}: not valid JSON: {error}")
        return
    if text != json.dumps(catalogue, indent="\t", ensure_ascii=False) + "\n":
        problems.append(f"{path}: not laid out as tab-indented json.dumps output with a final newline")
    if list(catalogue) != [manifest["UUID"]]:
        problems.append(f"{path}: the one key must be the bundle id {manifest['UUID']!r}, not {list(catalogue)}")
        return
    plugin_id = manifest["UUID"]
    entry = catalogue[plugin_id]
    for field in ("name", "author", "repository", "description"):
        if field not in entry:
            problems.append(f"{path}: no {field!r}")
    if entry.get("name") != manifest.get("Name") or entry.get("author") != manifest.get("Author"):
        problems.append(f"{path}: name and author must be the manifest's {manifest.get('Name')!r} and {manifest.get('Author')!r}")
    if entry.get("description") != manifest.get("Description"):
        problems.append(f"{path}: the description must be the manifest's (and the repository's sidebar text)")
    url = urlparse(entry.get("repository", ""))
    parts = url.path.strip("/").split("/")
    if url.scheme != "https" or url.netloc.lower() != "github.com" or len(parts) != 2 or not all(parts):
        problems.append(f"{path}: the repository must be https://github.com/<owner>/<repository>")
    actions = [action.get("UUID", "") for action in manifest.get("Actions", [])]
    if actions and not all(action.startswith(plugin_id + ".") for action in actions):
        problems.append(f"{path}: an action's UUID does not begin with {plugin_id + '.'!r}")


def check_icon(path, problems):
    with open(path, "rb") as icon:
        header = icon.read(24)
    if len(header) < 24 or header[:8] != b"\x89PNG\r\n\x1a\n" or header[12:16] != b"IHDR":
        problems.append(f"{path}: not a PNG")
        return
    width, height = struct.unpack(">II", header[16:24])
    if (width, height) != (144, 144):
        problems.append(f"{path}: {width}x{height}, the catalogue's icons are 144x144")


def check_asset(path, plugin_id, linux_manifest, problems):
    folder = plugin_id + ".sdPlugin/"
    with zipfile.ZipFile(path) as asset:
        entries = {info.filename: info for info in asset.infolist()}
    tops = {name.split("/", 1)[0] for name in entries}
    if tops != {folder.rstrip("/")}:
        problems.append(f"{path}: the one top-level folder must be {folder!r}, not {sorted(tops)}")
    executable = folder + linux_manifest["CodePathLin"]
    for needed in (folder + "manifest.json", folder + "manifest.linux.json", executable):
        if needed not in entries:
            problems.append(f"{path}: no {needed}")
    info = entries.get(executable)
    if info is not None and not (info.external_attr >> 16) & stat.S_IXUSR:
        problems.append(f"{path}: {executable} would not be executable once unpacked")


def main():
    if len(sys.argv) != 6:
        print("usage: check-opendeck-catalogue.py ENTRY MANIFEST LINUX_MANIFEST ICON ASSET", file=sys.stderr)
        return 2
    entry, manifest_path, linux_manifest_path, icon, asset = sys.argv[1:]
    manifest = json.load(open(manifest_path, encoding="utf-8"))
    linux_manifest = json.load(open(linux_manifest_path, encoding="utf-8"))
    problems = []
    check_entry(entry, manifest, problems)
    check_icon(icon, problems)
    check_asset(asset, manifest["UUID"], linux_manifest, problems)
    for problem in problems:
        print("check-opendeck-catalogue: " + problem, file=sys.stderr)
    if not problems:
        print(f"check-opendeck-catalogue: {entry}, {icon} and {asset} follow the catalogue's rules")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
