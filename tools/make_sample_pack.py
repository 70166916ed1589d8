#!/usr/bin/env python3
"""Generates the demo's sample pack: a manifest ("Update") of about 40 mods with realistic names
and sizes, the mod files themselves (deterministic content), a few removable files, the extra
settings tool and the Forge installer. The manifest gives every mod's and both programs' exact
size and SHA-256. With --game-folder it prepares a player's game folder instead: versions\\1.12.2
and assets, a few of the mods already in place (one of them an older copy that differs from the
host's), two lying loose in mods\\, and some removable files.

The pack's folder is laid out as the host serves it (mods under mods3/, the programs at its
top), so the publisher tool can write its manifest: --no-manifest leaves the hand-written one
out, and --removable-out FILE writes the removable names for "quillsync-publish scan --removable"
(scripts/publish-sample-pack.sh does both)."""
import argparse
import hashlib
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zipbody import zip_of_size  # noqa: E402

MODS = [
    ("jei_1.12.2-4.16.1.302.jar", 1010), ("journeymap-1.12.2-5.7.1.jar", 2430),
    ("Baubles-1.12-1.5.2.jar", 120), ("CodeChickenLib-1.12.2-3.2.3.358-universal.jar", 700),
    ("ironchest-1.12.2-7.0.72.847.jar", 380), ("Mantle-1.12-1.3.3.55.jar", 360),
    ("TConstruct-1.12.2-2.13.0.183.jar", 3100), ("appliedenergistics2-rv6-stable-7.jar", 2900),
    ("industrialcraft-2-2.8.221-ex112.jar", 2700), ("buildcraft-all-7.99.24.8.jar", 2300),
    ("thermalfoundation-1.12.2-2.6.7.1-universal.jar", 1900), ("CoFHCore-1.12.2-4.6.6.1-universal.jar", 900),
    ("CoFHWorld-1.12.2-1.4.0.1-universal.jar", 210), ("RedstoneFlux-1.12-2.1.1.1-universal.jar", 60),
    ("thermalexpansion-1.12.2-5.5.7.1-universal.jar", 2200), ("ThermalDynamics-1.12.2-2.5.6.1-universal.jar", 700),
    ("EnderIO-1.12.2-5.3.70.jar", 2950), ("EnderCore-1.12.2-0.5.76.jar", 650),
    ("chisel-MC1.12.2-1.0.2.45.jar", 2600), ("ctm-MC1.12.2-1.0.2.31.jar", 160),
    ("Botania r1.10-363.jar", 2800), ("Thaumcraft-1.12.2-6.1.BETA26.jar", 2400),
    ("Waystones_1.12.2-4.1.0.jar", 240), ("WanionLib-1.12.2-2.91.jar", 90),
    ("Forestry_1.12.2-5.8.2.422.jar", 2950), ("mcjtylib-1.12-3.5.4.jar", 500),
    ("rftools-1.12-7.73.jar", 2500), ("Mekanism-1.12.2-9.8.3.390.jar", 2850),
    ("MekanismGenerators-1.12.2-9.8.3.390.jar", 420), ("MekanismTools-1.12.2-9.8.3.390.jar", 380),
    ("ProjectE-1.12.2-PE1.4.1.jar", 1300), ("StorageDrawers-1.12.2-5.4.2.jar", 1200),
    ("Chameleon-1.12-4.1.3.jar", 110), ("Hwyla-1.8.26-B41_1.12.2.jar", 180),
    ("inventorytweaks-1.64+dev.146.jar", 280), ("FoamFix-0.10.15-1.12.2.jar", 240),
    ("OpenComputers-MC1.12.2-1.8.3+274990f.jar", 3000), ("Chisel-and-Bits-14.33.jar", 950),
    ("Brevalo-Core-1.12.2-2.4.0.jar", 340), ("Сервер-Brevalo-Ресурсы-1.0.jar", 75),
]
DELETABLE = ["OptiFine_1.12.2_HD_U_E3.jar", "VoxelMap-1.9.10.jar", "debugmod-1.12.2.jar", "xaerominimap-21.10.jar"]
IN_PLACE = [0, 2, 5]   # already in mods\1.12.2
STALE = [39]           # in mods\1.12.2 under the host's name, but an older copy
LOOSE = [3, 23]        # lying loose in mods\


def content(name, kb):
    """A whole archive (as every mod is) of about kb kilobytes, deterministic."""
    seed = hashlib.sha256(name.encode("utf-8")).digest()
    block = hashlib.sha256(seed + b"block").digest() * 32  # 1 KiB
    size = max(100, kb * 1024 - (int.from_bytes(seed[:2], "little") % 700))
    return zip_of_size(size, lambda n: (block * (n // len(block) + 1))[:n])


def write_manifest(dist, programs):
    """programs: {key prefix: bytes} of the programs served beside the mods."""
    lines = ["[Update]", "lastversion=1.2.6.2"]
    for prefix, data in sorted(programs.items()):
        lines += ["%sbytes=%d" % (prefix, len(data)), "%ssha256=%s" % (prefix, hashlib.sha256(data).hexdigest())]
    lines += ["", "[modlist]", "Count=%d" % len(MODS)]
    for i, (name, kb) in enumerate(MODS, 1):
        data = content(name, kb)
        lines += ["mod%d=%s" % (i, name), "mod%dsize=%d" % (i, kb), "mod%dbytes=%d" % (i, len(data)),
                  "mod%dsha256=%s" % (i, hashlib.sha256(data).hexdigest())]
    lines += ["", "[dellist]", "Count=%d" % len(DELETABLE)]
    lines += ["mod%d=%s" % (i, name) for i, name in enumerate(DELETABLE, 1)]
    # The host's manifest is an ANSI (code page 1251) INI file, as Windows tools write it.
    with open(os.path.join(dist, "Update"), "wb") as f:
        f.write("\r\n".join(lines + [""]).encode("cp1251"))


def make_dist(dist, tools, manifest=True):
    os.makedirs(os.path.join(dist, "mods3"), exist_ok=True)
    for name, kb in MODS:
        with open(os.path.join(dist, "mods3", name), "wb") as f:
            f.write(content(name, kb))
    tool = os.path.join(tools, "settings_demo.exe") if tools else ""
    programs = {}
    for target, prefix in (("Settingss.exe", "setups"), ("forge-1.12.2-14.23.2.2629-installer-win.exe", "forge")):
        if tool and os.path.exists(tool):
            shutil.copyfile(tool, os.path.join(dist, target))
            with open(tool, "rb") as f:
                programs[prefix] = f.read()
    if manifest:
        write_manifest(dist, programs)


def make_game(game):
    version_mods = os.path.join(game, "mods", "1.12.2")
    for d in (os.path.join(game, "versions", "1.12.2"), os.path.join(game, "assets"), version_mods):
        os.makedirs(d, exist_ok=True)
    for i in IN_PLACE:
        name, kb = MODS[i]
        with open(os.path.join(version_mods, name), "wb") as f:
            f.write(content(name, kb))
    for i in STALE:
        name, kb = MODS[i]
        with open(os.path.join(version_mods, name), "wb") as f:
            f.write(content(name, kb - 5))
    for i in LOOSE:
        name, kb = MODS[i]
        with open(os.path.join(game, "mods", name), "wb") as f:
            f.write(content(name, kb))
    for name in DELETABLE[:3]:
        with open(os.path.join(version_mods, name), "wb") as f:
            f.write(content(name, 50))


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("dist", help="the folder served as the distribution base")
    p.add_argument("--game-folder", help="prepare this game folder instead of the pack")
    p.add_argument("--tools", help="folder holding settings_demo.exe (default: beside the build)")
    p.add_argument("--no-manifest", action="store_true", help="write no manifest (the publisher tool writes it)")
    p.add_argument("--removable-out", help="write the removable file names here, one a line (UTF-8)")
    a = p.parse_args()
    if a.game_folder:
        make_game(a.game_folder)
    else:
        tools = a.tools or os.path.join(os.environ.get("QS_BUILD", ""), "")
        make_dist(a.dist, tools, manifest=not a.no_manifest)
        if a.removable_out:
            with open(a.removable_out, "w", encoding="utf-8", newline="\n") as f:
                f.write("".join(name + "\n" for name in DELETABLE))
    return 0


if __name__ == "__main__":
    sys.exit(main())
