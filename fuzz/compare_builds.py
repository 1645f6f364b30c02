#!/usr/bin/env python3
"""Runs every input of a whole-run corpus through two release builds and
reports any difference in exit status, terminal lines, standard error or
the files of the work directory.

    python3 fuzz/compare_builds.py stepgrab|levdens CORPUS_DIR NEW_BIN OLD_BIN

Each input is laid out as the whole-run fuzz targets lay it out: parts split
at the byte 0xff, in order standard input (stepgrab only), the files of the
run directory, then the old contents of outputs that already exist; a part
the input does not reach is a missing file. Both builds run in fresh
folders of the same layout, so the paths they print are the same. Exits 1
when any input differs.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LAYOUTS = {
    "stepgrab": ("dt=50_1086_1_10_vx=-0.005", True,
                 ["qm_ion.d", "qm_box.d", "md_vel.d"], ["Config.dat", "Veloc.dat"]),
    "levdens": ("data", False,
                ["qm_eig.d", "qm_fer.d", "qm_pds.d", "qm_ion.d"], ["DOS.dat"]),
}


def lay_out(root, data, layout):
    run_dir, stdin_first, inputs, outputs = layout
    parts = data.split(b"\xff")
    os.makedirs(os.path.join(root, run_dir))
    work = os.path.join(root, "work")
    os.makedirs(work)
    stdin = parts.pop(0) if stdin_first and parts else b""
    for name in inputs:
        if parts:
            with open(os.path.join(root, run_dir, name), "wb") as f:
                f.write(parts.pop(0))
    for name in outputs:
        if parts:
            with open(os.path.join(work, name), "wb") as f:
                f.write(parts.pop(0))
    return work, stdin


def run(binary, data, layout, root):
    work, stdin = lay_out(root, data, layout)
    try:
        p = subprocess.run([binary], cwd=work, input=stdin, capture_output=True, timeout=60)
        # Standard input shows as /proc/<pid>/fd/0, which differs between runs.
        status, out, err = p.returncode, p.stdout, re.sub(rb"/proc/[0-9]+/", b"/proc/PID/", p.stderr)
    except subprocess.TimeoutExpired:
        status, out, err = "timeout", b"", b""
    files = {}
    for name in sorted(os.listdir(work)):
        path = os.path.join(work, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
        else:
            files[name] = "(not a file)"
    return status, out, err, files


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in LAYOUTS:
        sys.exit(__doc__)
    program, corpus, new_bin, old_bin = sys.argv[1:]
    layout = LAYOUTS[program]
    base = tempfile.mkdtemp(prefix="mdpost-compare-")
    differ = 0
    count = 0
    try:
        for name in sorted(os.listdir(corpus)):
            with open(os.path.join(corpus, name), "rb") as f:
                data = f.read()
            results = []
            for binary in (new_bin, old_bin):
                root = os.path.join(base, "run")
                results.append(run(binary, data, layout, root))
                shutil.rmtree(root)
            count += 1
            if results[0] != results[1]:
                differ += 1
                print(f"differs: {name} (status {results[0][0]} / {results[1][0]})")
    finally:
        shutil.rmtree(base, ignore_errors=True)
    print(f"{program}: {count} inputs, {differ} differ")
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
