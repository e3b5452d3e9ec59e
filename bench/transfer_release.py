#!/usr/bin/env python3
"""Makes a release to serve for the transfer benchmark of bench/run.sh.

  transfer_release.py SERVE MANIFEST NAMES SMALL BIG BIG_MIB

SERVE receives the payloads under their published names (random bytes): SMALL
files of 4 to 64 KiB, the release's mandatory files among them, and BIG files
of BIG_MIB MiB each. MANIFEST is the "local" manifest of them, its baseUrl a
placeholder that the benchmark program replaces with the server's address;
NAMES lists each payload's published name, one a line, in manifest order.
"""

import hashlib
import json
import os
import random
import sys

MANDATORY = ["dinput8.dll", "spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"]
FOLDERS = ["Resources", "uifiles/default", "maps", "sounds", "Resources/chr"]


def published_name(path):
    # Names here are ASCII letters, digits, "_", "." and "/", so the
    # percent-encoding of the published name changes nothing.
    return path.replace("/", "__")


def main(serve, manifest, names_file, small, big, big_mib):
    rng = random.Random(20250102)
    paths = list(MANDATORY[:small])
    while len(paths) < small:
        paths.append(f"{FOLDERS[len(paths) % len(FOLDERS)]}/file_{len(paths):04d}.dat")
    sizes = [rng.randint(4 << 10, 64 << 10) for _ in paths]
    for i in range(big):
        paths.append(f"Resources/archive_{i}.pak")
        sizes.append(big_mib << 20)
    os.makedirs(serve)
    files = []
    for path, size in zip(paths, sizes):
        data = os.urandom(size)
        with open(os.path.join(serve, published_name(path)), "wb") as f:
            f.write(data)
        dests = [".", "Resources"] if path in MANDATORY[1:] else ["."]
        files.append({"path": path, "class": "required",
                      "sha256": hashlib.sha256(data).hexdigest(), "size": size, "dest": dests})
    doc = {
        "schemaVersion": 1,
        "environment": "local",
        "generatedAt": "2025-01-01T00:00:00Z",
        "source": {"repo": "carvossa/client-release", "commit": "b" * 40},
        "baseUrl": "http://127.0.0.1:1/",
        "files": files,
    }
    with open(manifest, "w") as f:
        json.dump(doc, f)
    with open(names_file, "w") as f:
        f.writelines(published_name(p) + "\n" for p in paths)
    total = sum(sizes)
    print(f"{len(paths)} payloads, {total / (1 << 20):.1f} MiB")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2], sys.argv[3], *(int(a) for a in sys.argv[4:]))
