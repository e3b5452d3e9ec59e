#!/usr/bin/env python3
"""The fixture and the consistency check of scripts/crash-loop.sh.

  crash_loop.py setup WORK PORT      makes the served releases, the client folder and the settings
  crash_loop.py serve WORK N         publishes release N (1 or 2) as the environment's manifest
  crash_loop.py perturb WORK KIND    "reinstall" (stock files back, the launcher's new files and
                                     its cache gone, .herald kept) or "fresh" (the folder as first
                                     installed, without .herald)
  crash_loop.py kill-in-phase EVENTS PID PHASE TIMEOUT_MS
                                     SIGKILLs PID within 5 ms of a PHASE event in EVENTS
  crash_loop.py check WORK [--events FILE] [--final]
                                     checks the folder after a kill; --final also requires that it
                                     matches the served release completely

serve and perturb print the share of the release's bytes not yet in place; check prints the
phase the kill interrupted, whether the release is complete, the number of temporary files
left and that share. WORK/fixture.json records what every path may hold; WORK/observed.json
is the folder as the last check saw it, so each check knows the content from before the
interrupted run.
"""

import hashlib
import json
import os
import random
import re
import shutil
import signal
import struct
import sys
import time
import urllib.parse

ENV = "local"
MANDATORY = ["dinput8.dll", "spells_us.txt", "dbstr_us.txt", "SkillCaps.txt", "BaseData.txt"]
DB_EXPORTS = MANDATORY[1:]
# Leftovers an interrupted run may leave: atomic-write temporaries "<name>.<16 hex>.tmp",
# partial downloads, and the writable probe's file.
LEFTOVER = re.compile(r"(\.[0-9a-f]{16}\.tmp|\.part)$|^\.herald-write-check-")
KB = 1024
MB = 1024 * KB


def sha(data):
    return hashlib.sha256(data).hexdigest()


def sha_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            h.update(chunk)
    return h.hexdigest()


def asset_url_name(path):
    kept = set(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.~$&+:=@")
    return "".join(chr(c) if c in kept else "%%%02X" % c for c in path.replace("/", "__").encode())


def placed(dest, path):
    return path if dest == "." else dest + "/" + path


def write_atomic(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".new"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def pe32_image():
    """A minimal PE32 i386 image (DOS header, PE signature at 0x80, file header, a full
    224-byte optional header, no sections) that passes the client's structural check."""
    sig = 0x80
    opt = sig + 4 + 20
    image = bytearray(opt + 224)
    image[0:2] = b"MZ"
    struct.pack_into("<I", image, 60, sig)
    image[64:103] = b"This program cannot be run in DOS mode."
    image[sig:sig + 4] = b"PE\0\0"
    struct.pack_into("<H", image, sig + 4, 0x014C)  # i386
    struct.pack_into("<I", image, sig + 8, 0x5E0BE100)  # TimeDateStamp
    struct.pack_into("<H", image, sig + 20, 224)  # SizeOfOptionalHeader
    struct.pack_into("<H", image, sig + 22, 0x0102)  # executable, 32-bit machine
    struct.pack_into("<H", image, opt, 0x010B)  # PE32 magic
    struct.pack_into("<I", image, opt + 16, 0x1000)  # AddressOfEntryPoint
    struct.pack_into("<I", image, opt + 32, 0x1000)  # SectionAlignment
    struct.pack_into("<I", image, opt + 36, 0x200)  # FileAlignment
    struct.pack_into("<H", image, opt + 68, 2)  # Subsystem: Windows GUI
    struct.pack_into("<I", image, opt + 92, 16)  # NumberOfRvaAndSizes
    return bytes(image) + b"synthetic client image"


# ---------------------------------------------------------------------------
# setup


def release_files():
    """Release 1's entries: (path, class, size, dests), about 160 MiB in 210 files."""
    files = [
        ("dinput8.dll", "required", 512 * KB, ["."]),
        ("spells_us.txt", "required", 2 * MB, [".", "Resources"]),
        ("dbstr_us.txt", "required", 1 * MB, [".", "Resources"]),
        ("SkillCaps.txt", "required", 256 * KB, [".", "Resources"]),
        ("BaseData.txt", "required", 64 * KB, [".", "Resources"]),
    ]
    for i in range(20):
        files.append((f"Resources/global{i}_chr.s3d", "required", (3 + i % 5) * MB, ["."]))
    folders = ["uifiles/default", "maps", "Resources", "sounds"]
    for i in range(183):
        size = [4 * KB, 24 * KB, 96 * KB, 260 * KB, 600 * KB][i % 5] + i * 37
        files.append((f"{folders[i % 4]}/file_{i:03d}.dat", "required", size, ["."]))
    files.append(("uifiles/default/option 1.xml", "optional", 12 * KB, ["."]))
    files.append(("uifiles/default/option_2.xml", "optional", 6 * KB, ["."]))
    return files


def build_manifest(port, number, entries, remove):
    return {
        "schemaVersion": 1,
        "environment": ENV,
        "generatedAt": f"2025-0{number}-01T12:00:00Z",
        "source": {"repo": "carvossa/client-release", "commit": f"{number:x}" * 40},
        "baseUrl": f"http://127.0.0.1:{port}/r{number}/files/",
        "files": entries,
        "remove": remove,
    }


def has_stock(path):
    """Whether the stock client has its own version of a release 1 file: every database
    export, three large files, and one in three of the files in Resources and sounds."""
    if path in DB_EXPORTS or path in ("Resources/global0_chr.s3d", "Resources/global3_chr.s3d",
                                      "Resources/global7_chr.s3d"):
        return True
    return path.startswith(("Resources/file_", "sounds/file_")) and int(path[-7:-4]) % 6 in (2, 3)


def setup(work, port):
    serve = os.path.join(work, "serve")
    client = os.path.join(work, "client")
    os.makedirs(os.path.join(client, "Resources"))

    r1 = {}  # path -> (class, bytes, dests)
    for path, cls, size, dests in release_files():
        r1[path] = (cls, os.urandom(size), dests)

    # Release 2 changes every third shipped file (mandatory and large ones among them),
    # retires fourteen release 1 files (six of them with a stock version to put back, two of
    # those large, and four only when their hash is release 1's), and ships five new files,
    # three of them over stock files that release 1 retires again when they hold release 2's
    # content. Optional files are the same in both releases.
    plain = [p for p in r1 if p.startswith("maps/")]
    stocked = [p for p in r1 if p.startswith("sounds/") and has_stock(p)]
    retired = plain[:8] + stocked[:4] + ["Resources/global3_chr.s3d", "Resources/global7_chr.s3d"]
    hash_listed = set(plain[:4])
    r2 = {}
    for n, (path, (cls, data, dests)) in enumerate(r1.items()):
        if path in retired:
            continue
        if cls == "required" and n % 3 == 1:
            data = os.urandom(len(data) + 1000)
        r2[path] = (cls, data, dests)
    r2["maps/new_zone.dat"] = ("required", os.urandom(300 * KB), ["."])
    r2["Resources/new_pack.s3d"] = ("required", os.urandom(2 * MB), ["."])
    packs = [f"Resources/r2_pack_{i}.s3d" for i in range(3)]
    for rel in packs:
        r2[rel] = ("required", os.urandom(4 * MB), ["."])

    # The stock client: other content at some placed paths, sixty stock files both
    # releases retire, and files no release touches.
    stock = {"eqgame.exe": pe32_image()}
    for path, (_, data, dests) in r1.items():
        if has_stock(path):
            for dest in dests:
                stock[placed(dest, path)] = b"stock " + os.urandom(len(data) // 2 + 17)
    for rel in packs:
        stock[rel] = b"stock " + os.urandom(2 * MB)
    old_stock = [f"Resources/old_stock_{i:02d}.dat" for i in range(60)]
    for i, rel in enumerate(old_stock):
        stock[rel] = b"stock, retired by both releases " + os.urandom((i % 4 + 1) * 90 * KB)
    stock["eqclient.ini"] = b"[Defaults]\nSound=1\n"
    stock["Resources/untouched.txt"] = b"a stock file no release names\n"
    for rel, data in stock.items():
        write_atomic(os.path.join(client, rel), data)

    releases = {}
    retire_old = [{"path": rel} for rel in old_stock]
    for number, files, remove in (
        (1, r1, retire_old + [{"path": "not_there.dat"}] +
         [{"path": p, "sha256": [sha(r2[p][1])]} for p in packs]),
        (2, r2, retire_old + [{"path": p, "sha256": [sha(r1[p][1])]} if p in hash_listed
                              else {"path": p} for p in retired]),
    ):
        entries = []
        targets = {}
        for path, (cls, data, dests) in files.items():
            entry = {"path": path, "class": cls, "sha256": sha(data), "size": len(data),
                     "dest": dests}
            if number == 2 and path in r1 and sha(r1[path][1]) != sha(data):
                entry["previous"] = [sha(r1[path][1])]
            entries.append(entry)
            # The server decodes the request path, so the file is stored under the decoded name.
            name = urllib.parse.unquote(asset_url_name(path))
            write_atomic(os.path.join(serve, f"r{number}", "files", name), data)
            for dest in dests:
                targets[placed(dest, path)] = {"sha256": sha(data), "size": len(data),
                                               "class": cls}
        doc = build_manifest(port, number, entries, remove)
        write_atomic(os.path.join(serve, f"r{number}", "manifest.json"),
                     json.dumps(doc, indent=1).encode())
        releases[str(number)] = {"placed": targets, "remove": {r["path"]: r.get("sha256", [])
                                                               for r in remove}}

    known = {}  # every content each path has in any release or in stock
    for rel in releases.values():
        for p, t in rel["placed"].items():
            known.setdefault(p, set()).add(t["sha256"])
    for p, data in stock.items():
        known.setdefault(p, set()).add(sha(data))
    for rel in releases.values():
        for p in rel["remove"]:
            known.setdefault(p, set())

    stock_dir = os.path.join(work, "stock")
    for rel, data in stock.items():
        write_atomic(os.path.join(stock_dir, rel), data)

    fixture = {
        "client": client,
        "stock_dir": stock_dir,
        "stock": {p: sha(d) for p, d in stock.items()},
        "releases": releases,
        "known": {p: sorted(s) for p, s in known.items()},
        "served": "1",
    }
    write_atomic(os.path.join(work, "fixture.json"), json.dumps(fixture, indent=1).encode())

    config = {"server": {ENV: {"enabled": True, "name": "Carvossa Local", "host": "127.0.0.1:5999",
                               "manifestUrl": f"http://127.0.0.1:{port}/{ENV}/manifest.json"}}}
    write_atomic(os.path.join(serve, "launcher_config.json"), json.dumps(config).encode())
    settings = {"environment": ENV, "clientRoots": {ENV: client}}
    write_atomic(os.path.join(work, "settings", "settings.json"), json.dumps(settings).encode())
    serve_release(work, "1")
    save_observed(work, load_fixture(work))

    total = sum(len(d) for _, d, _ in r1.values())
    print(f"fixture: release 1 ships {len(r1)} files ({total / MB:.1f} MiB), "
          f"release 2 {len(r2)} files; {len(stock)} stock files")


def load_fixture(work):
    with open(os.path.join(work, "fixture.json")) as f:
        return json.load(f)


def serve_release(work, number):
    fixture = load_fixture(work)
    src = os.path.join(work, "serve", f"r{number}", "manifest.json")
    with open(src, "rb") as f:
        write_atomic(os.path.join(work, "serve", ENV, "manifest.json"), f.read())
    fixture["served"] = number
    write_atomic(os.path.join(work, "fixture.json"), json.dumps(fixture, indent=1).encode())
    return fixture


def remaining(fixture, now):
    """The share of the served release's bytes not yet in place: how much of a full patch
    the next run still has to do."""
    placed = fixture["releases"][fixture["served"]]["placed"]
    total = sum(t["size"] for t in placed.values())
    return sum(t["size"] for rel, t in placed.items() if now[rel] != t["sha256"]) / total


def load_observed(work):
    with open(os.path.join(work, "observed.json")) as f:
        return json.load(f)


# ---------------------------------------------------------------------------
# the folder as it is


def walk(root, skip_herald=False):
    """Relative path ("/" separators) -> absolute path of every non-directory below root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        if skip_herald and dirpath == root and ".herald" in dirnames:
            dirnames.remove(".herald")
        for name in filenames + [d for d in dirnames if os.path.islink(os.path.join(dirpath, d))]:
            full = os.path.join(dirpath, name)
            out[os.path.relpath(full, root).replace(os.sep, "/")] = full
    return out


def content(path):
    """sha256 of a regular file, "absent", or "not a regular file"."""
    if not os.path.lexists(path):
        return "absent"
    if os.path.islink(path) or not os.path.isfile(path):
        return "not a regular file"
    return sha_file(path)


def observe(fixture):
    client = fixture["client"]
    return {rel: content(os.path.join(client, rel)) for rel in fixture["known"]}


def save_observed(work, fixture):
    now = observe(fixture)
    write_atomic(os.path.join(work, "observed.json"), json.dumps(now).encode())
    return now


def perturb(work, kind):
    """Gives the next runs work to do again once a release is complete."""
    fixture = load_fixture(work)
    client = fixture["client"]
    if kind == "fresh":
        shutil.rmtree(os.path.join(client, ".herald"), ignore_errors=True)
    else:
        shutil.rmtree(os.path.join(client, ".herald", "cache"), ignore_errors=True)
    for rel in fixture["known"]:
        path = os.path.join(client, rel)
        if rel in fixture["stock"]:
            shutil.copyfile(os.path.join(fixture["stock_dir"], rel), path)
        elif os.path.lexists(path):
            os.remove(path)
    for rel, path in walk(client, skip_herald=True).items():
        if LEFTOVER.search(os.path.basename(rel)):
            os.remove(path)
    print(f"{remaining(fixture, save_observed(work, fixture)):.3f}")


# ---------------------------------------------------------------------------
# a kill in a short phase


def reached(data, phase, share):
    """Whether one patch:progress payload is in `phase` with at least `share` of its total
    done."""
    try:
        event = json.loads(data)
    except ValueError:
        return False
    if event.get("phase") != phase:
        return False
    total = event.get("total") or 0
    return total <= 0 or event.get("done", 0) >= share * total


def kill_in_phase(events_file, pid, phase, timeout_ms):
    """Follows the SSE capture and kills the launcher within a few milliseconds of an event
    of `phase` (or of the end of the patch, or after the timeout): for "downloading" and
    "placing" once a random share of the phase's total is done, otherwise at its first
    event. A shell loop reacts too slowly for a removal step that lasts a few milliseconds."""
    share = random.random() if phase in ("downloading", "placing") else 0
    deadline = time.monotonic() + timeout_ms / 1000
    pending = ""
    event = None
    with open(events_file, errors="replace") as f:
        while time.monotonic() < deadline:
            chunk = f.read()
            if not chunk:
                time.sleep(0.0005)
                continue
            lines = (pending + chunk).split("\n")
            pending = lines.pop()
            hit = False
            for line in lines:
                if line.startswith("event: "):
                    event = line[7:]
                    hit = hit or event == "patch:done"
                elif line.startswith("data: ") and event == "patch:progress":
                    hit = hit or reached(line[6:], phase, share)
            if hit:
                break
    time.sleep(random.uniform(0, 0.005))
    os.kill(pid, signal.SIGKILL)


# ---------------------------------------------------------------------------
# check


def last_phase(events_file):
    """What the last patch event in an SSE capture says the launcher was doing: a progress
    phase, "planning" (after patch:started) or "after-done"."""
    phase = "none"
    event = None
    try:
        with open(events_file, errors="replace") as f:
            for line in f:
                if line.startswith("event: "):
                    event = line[7:].strip()
                elif line.startswith("data: ") and event and event.startswith("patch:"):
                    if event == "patch:progress":
                        try:
                            phase = json.loads(line[6:]).get("phase", "?")
                        except ValueError:
                            pass
                    elif event == "patch:started":
                        phase = "planning"  # the manifest load and the plan come first
                    elif event == "patch:done":
                        phase = "after-done"
    except OSError:
        pass
    return phase


def check(work, final=False, events=None):
    fixture = load_fixture(work)
    client = fixture["client"]
    stock = fixture["stock"]
    target = fixture["releases"][fixture["served"]]
    retiring = set(target["remove"])
    before = load_observed(work)
    now = observe(fixture)
    violations = []
    leftovers = []

    # Every path a release or the stock client knows: the content from before the run, the
    # stock content or the served release's content. A path that held a file only loses it
    # while being retired (moved aside, then its stock copy put back).
    for rel, got in now.items():
        allowed = {before[rel], stock.get(rel), target["placed"].get(rel, {}).get("sha256")}
        if got == "absent" and (before[rel] == "absent" or rel in retiring):
            continue
        if got not in allowed:
            what = "vanished" if got == "absent" else got
            violations.append(f"{rel}: {what}; before the run {before[rel]}, stock "
                              f"{stock.get(rel)}, release {target['placed'].get(rel)}")

    for rel, path in walk(client, skip_herald=True).items():
        if rel in now:
            continue
        if LEFTOVER.search(os.path.basename(rel)):
            leftovers.append(rel)
        else:
            violations.append(f"{rel}: a file no release or stock client has")

    herald = os.path.join(client, ".herald")
    backups = walk(os.path.join(herald, "original"))
    markers = walk(os.path.join(herald, "added"))
    removed = walk(os.path.join(herald, "removed"))
    for name, files in (("original", backups), ("added", markers), ("removed", removed)):
        for rel, path in list(files.items()):
            if LEFTOVER.search(os.path.basename(rel)):
                leftovers.append(f".herald/{name}/{rel}")
                del files[rel]
            elif not os.path.isfile(path) or os.path.islink(path):
                violations.append(f".herald/{name}/{rel}: not a regular file")
                del files[rel]
    for rel, path in backups.items():
        if rel not in stock:
            violations.append(f".herald/original/{rel}: a backup of a path with no stock file")
        elif sha_file(path) != stock[rel]:
            violations.append(f".herald/original/{rel}: differs from the stock file")
    for rel, path in markers.items():
        if os.path.getsize(path) != 0:
            violations.append(f".herald/added/{rel}: marker is not empty")
        if rel in stock:
            violations.append(f".herald/added/{rel}: the path has a stock file, marked as added")
    for rel, path in removed.items():
        if sha_file(path) not in fixture["known"].get(rel, []):
            violations.append(f".herald/removed/{rel}: content no release or stock client had")
    # A stock file the launcher changed can always be recovered: from "original", or, for
    # a stock file a release retires, from "removed".
    for rel, want in stock.items():
        if now[rel] == want or rel in backups:
            continue
        if rel in removed and sha_file(removed[rel]) == want:
            continue
        violations.append(f"{rel}: stock file replaced and not recoverable from .herald")

    cache = os.path.join(herald, "cache")
    for rel, path in walk(cache).items():
        if rel.endswith(".part"):
            leftovers.append(f".herald/cache/{rel}")
        elif re.fullmatch(r"[0-9a-f]{64}", rel) and sha_file(path) != rel:
            violations.append(f".herald/cache/{rel}: a cached payload that fails its hash")

    # A retired path is done when it is empty, holds a file its hash list leaves alone, or
    # holds the stock file put back from "original".
    def retired(rel):
        hashes = target["remove"][rel]
        if now[rel] == "absent":
            return True
        if hashes:
            return now[rel] not in hashes
        return now[rel] == stock.get(rel) and rel in backups

    if final:
        for rel, t in target["placed"].items():
            if now[rel] != t["sha256"] and not (t["class"] == "optional" and now[rel] != "absent"):
                violations.append(f"{rel}: not the release content after the final patch")
        for rel in retiring:
            if not retired(rel):
                violations.append(f"{rel}: retired file still present after the final patch")

    complete = all(now[rel] == t["sha256"] for rel, t in target["placed"].items()) and all(
        retired(rel) for rel in retiring)
    write_atomic(os.path.join(work, "observed.json"), json.dumps(now).encode())
    with open(os.path.join(work, "leftovers.log"), "a") as log:
        for rel in leftovers:
            log.write(rel + "\n")
    for v in violations:
        print("VIOLATION: " + v, file=sys.stderr)
    # One line for the loop: the phase the kill interrupted, whether the folder matches the
    # served release, the number of leftover temporary files and the share of work left.
    print(last_phase(events) if events else "none", int(complete), len(leftovers),
          f"{remaining(fixture, now):.3f}")
    return 1 if violations else 0


def main(argv):
    if len(argv) >= 3 and argv[0] == "setup":
        setup(argv[1], int(argv[2]))
        return 0
    if len(argv) == 3 and argv[0] == "serve":
        print(f"{remaining(serve_release(argv[1], argv[2]), load_observed(argv[1])):.3f}")
        return 0
    if len(argv) == 3 and argv[0] == "perturb" and argv[2] in ("reinstall", "fresh"):
        perturb(argv[1], argv[2])
        return 0
    if len(argv) == 5 and argv[0] == "kill-in-phase":
        kill_in_phase(argv[1], int(argv[2]), argv[3], int(argv[4]))
        return 0
    if len(argv) >= 2 and argv[0] == "check":
        events = argv[argv.index("--events") + 1] if "--events" in argv else None
        return check(argv[1], final="--final" in argv, events=events)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
