#!/usr/bin/env python3
"""Makes a synthetic client folder and a manifest that describes it exactly, for
the planning benchmark of bench/run.sh.

  patch_folder.py FOLDER MANIFEST LIST MIB FILES

FOLDER receives FILES placed files of varied sizes (1 KiB to several MiB,
log-uniform) totalling MIB MiB, the release's mandatory files among them;
MANIFEST is the "local" manifest listing every one with its hash; LIST holds
every placed file's path, NUL-separated, for the reference hashing.
"""

import hashlib
import json
import math
import os
import random
import sys

MANDATORY = ["dinput8.dll", "spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"]


def sizes(count, total, rng):
    raw = [math.exp(rng.uniform(math.log(1 << 10), math.log(8 << 20))) for _ in range(count)]
    scale = total / sum(raw)
    out = [max(1, int(r * scale)) for r in raw]
    out[out.index(max(out))] += total - sum(out)
    return out


def main(folder, manifest, listing, mib, count):
    rng = random.Random(20250101)
    # The four database exports are placed twice (root and Resources), so the
    # entries are one fewer per export than the placed files.
    entries = count - 4
    names = list(MANDATORY)
    folders = ["Resources", "uifiles/default", "maps", "sounds", "Resources/chr"]
    while len(names) < entries:
        names.append(f"{folders[len(names) % len(folders)]}/file_{len(names):04d}.dat")
    per_entry = sizes(entries, mib << 20, rng)
    # The exports' sizes count twice; take them from the small end.
    per_entry.sort()
    files = []
    placed = []
    for name, size in zip(names, per_entry):
        dests = [".", "Resources"] if name in MANDATORY[1:] else ["."]
        data = os.urandom(size)
        for dest in dests:
            rel = name if dest == "." else f"{dest}/{name}"
            path = os.path.join(folder, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            placed.append(path)
        files.append({"path": name, "class": "required",
                      "sha256": hashlib.sha256(data).hexdigest(), "size": size, "dest": dests})
    rng.shuffle(files)  # manifest order is not folder order
    doc = {
        "schemaVersion": 1,
        "environment": "local",
        "generatedAt": "2025-01-01T00:00:00Z",
        "source": {"repo": "carvossa/client-release", "commit": "a" * 40},
        "baseUrl": "http://127.0.0.1:1/files/",
        "files": files,
    }
    with open(manifest, "w") as f:
        json.dump(doc, f)
    with open(listing, "wb") as f:
        f.write(b"\0".join(p.encode() for p in placed))
    total = sum(os.path.getsize(p) for p in placed)
    print(f"{len(placed)} files, {total / (1 << 20):.0f} MiB")


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
