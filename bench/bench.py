#!/usr/bin/env python3
"""bench/bench.py [--quick] [--rounds N] [--wine [--enable-deb-src]] [--build DIR] [--stub SFX.EXE]

Speed and size against peers, in one run. Builds a corpus at run time from files on this
machine (binaries and libraries, C headers, Python sources, documentation text, files that are
compressed already; nothing is committed), zips it twice (Info-ZIP zip -6 and zip -0, stored),
and prints:
  - whole-program extraction to disk: our host build (build/bench/parvok_host_extract, which
    runs the stub's code over the simulated platform and reads only what the stub reads) against
    Info-ZIP unzip, an Info-ZIP unzipsfx self-extractor and 7-Zip's 7zz, on both archives;
    wall-clock medians of interleaved rounds, ratios (our time / theirs), peak memory (RSS);
  - Inflate against zlib and libdeflate by group, and the CRC-32 (build/bench/parvok_codec_bench);
  - the stub's size against the self-extractor modules on this machine;
  - with --wine, where users run it: the real 64-bit twin sfx64.exe /auto against Windows
    builds of the peers (unzip.exe, an unzipsfx.exe self-extractor, 7zz.exe; bench/peers.sh
    builds them once from Debian's source packages and caches them), all under wine64, in
    one interleaved run on the mixed and stored archives, 2,000 small files and one 100 MB
    file, with ratios (our time / theirs) and peak memory. bench/peers.sh needs deb-src lines
    in apt's sources; --enable-deb-src lets it add them (as root).
  - with --wine32, the product itself: the real sfx.exe /auto against 32-bit Windows builds of
    the same peers (bench/peers.sh --arch i686) under wine32, on the same four kinds of archive
    and one tiny file (each program's fixed cost), run by bench/wine32_job.sh. Where this
    machine cannot run 32-bit code, that job runs in the emulated 32-bit guest of the e2e tests
    (tests/e2e/guest32/; its image is built once, about 20 minutes, as root), on archives of
    the --quick sizes, since its processor is emulated and many times slower: its seconds say
    nothing of a PC's, and fixed costs weigh more in its ratios.
--quick takes a corpus of about 30 MB instead of about 150 MB (and 500 small files, one 20 MB
file). Needs the build (cmake --build build) and the packages of scripts/setup.sh.
"""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# group: (roots, file filter, megabytes full, megabytes quick)
GROUPS = [
    ("binaries", ["/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/lib/gcc"],
     lambda p: not p.endswith((".gz", ".xz", ".py", ".pyc")), 60, 12),
    ("headers", ["/usr/include"], lambda p: p.endswith((".h", ".hpp", ".hh", ".tcc")) or "/c++/" in p, 25, 5),
    ("python", ["/usr/lib/python3", "/usr/lib/python3.11", "/usr/share/python3"],
     lambda p: p.endswith(".py"), 25, 5),
    ("text", ["/usr/share/doc", "/usr/share/common-licenses", "/usr/share/perl", "/usr/share/X11", "/usr/share/i18n",
              "/usr/share/mime"], lambda p: not p.endswith((".gz", ".xz", ".bz2", ".png", ".jpg", ".zip")), 25, 5),
    ("compressed", ["/usr/share/doc", "/usr/share/man", "/usr/share/icons", "/usr/share/pixmaps", "/usr/share"],
     lambda p: p.endswith((".gz", ".xz", ".bz2", ".png", ".jpg", ".zip")), 15, 3),
]
MAX_FILE = 8 << 20
SAFE = set("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._+-/")


def build_corpus(corpus, quick, lists):
    """Copies files into corpus/<group>/<path>; returns {group: [paths in the corpus]}."""
    taken, seen = {}, set()
    for name, roots, keep, full_mb, quick_mb in GROUPS:
        budget = (quick_mb if quick else full_mb) << 20
        files = []
        for root in roots:
            for folder, dirs, names in os.walk(root):
                dirs.sort()
                for n in sorted(names):
                    path = os.path.join(folder, n)
                    rel = path.lstrip("/")
                    if budget <= 0:
                        break
                    if not keep(path) or not set(rel) <= SAFE or len(rel) > 150 or path in seen:
                        continue
                    try:
                        st = os.lstat(path)
                    except OSError:
                        continue
                    if not stat.S_ISREG(st.st_mode) or st.st_size == 0 or st.st_size > MAX_FILE:
                        continue
                    if (rel.lower() in lists) or not os.access(path, os.R_OK):
                        continue
                    target = os.path.join(corpus, name, rel)
                    os.makedirs(os.path.dirname(target), exist_ok=True)
                    shutil.copyfile(path, target)
                    seen.add(path)
                    lists.add(rel.lower())
                    files.append(target)
                    budget -= st.st_size
        taken[name] = files
    return taken


def run(measure, argv):
    """Runs argv to its end through parvok_measure: wall seconds and peak resident KiB."""
    result = os.path.join(os.path.dirname(measure), ".measure-result")
    proc = subprocess.run([measure, result] + argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        sys.exit(f"bench: {' '.join(argv)} failed ({proc.returncode}): {proc.stderr.decode(errors='replace').strip()}")
    seconds, peak = open(result).read().split()
    return float(seconds), int(peak)


def unzipsfx_exe(module, z, out):
    """An Info-ZIP self-extractor: the unzipsfx module with the zip behind it, its offsets
    adjusted by zip -A. Returns out."""
    with open(out, "wb") as f:
        for part in (module, z):
            with open(part, "rb") as src:
                shutil.copyfileobj(src, f)
    os.chmod(out, 0o755)
    subprocess.run(["zip", "-q", "-A", out], check=True)
    return out


def same_tree(a, b):
    return subprocess.run(["diff", "-rq", a, b], stdout=subprocess.DEVNULL).returncode == 0


def interleaved(tools, rounds, measure, out, reference, what):
    """Runs every tool once a round, into a fresh out, for rounds rounds: the tools take turns, so
    a change of the machine's load falls on all of them. Returns each tool's times and peak memory;
    ends the bench when a tool's first output is not the reference tree."""
    times = {t: [] for t in tools}
    peaks = {t: 0 for t in tools}
    for r in range(rounds):
        for tool, argv in tools.items():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            seconds, peak = run(measure, argv)
            times[tool].append(seconds)
            peaks[tool] = max(peaks[tool], peak)
            if r == 0 and not same_tree(reference, out):
                sys.exit(f"bench: {tool} did not reproduce {what}")
    return times, peaks


def median(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="a corpus of about 30 MB")
    ap.add_argument("--rounds", type=int, default=5, help="interleaved rounds (default 5)")
    ap.add_argument("--wine", action="store_true",
                    help="also time sfx64.exe against Windows builds of the peers under wine64")
    ap.add_argument("--wine32", action="store_true",
                    help="also time the real sfx.exe against 32-bit Windows builds of the peers under wine32 "
                         "(in the emulated 32-bit guest where this machine cannot run 32-bit code)")
    ap.add_argument("--enable-deb-src", action="store_true",
                    help="let bench/peers.sh add deb-src lines to apt's sources to build the peers")
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--stub", help="the stub mksfx writes in front (default: the build's own)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    host_extract = os.path.join(build, "bench", "parvok_host_extract")
    codec_bench = os.path.join(build, "bench", "parvok_codec_bench")
    mksfx = os.path.join(build, "tools", "mksfx", "mksfx")
    measure = os.path.join(build, "bench", "parvok_measure")
    for tool in (host_extract, codec_bench, mksfx, measure):
        if not os.access(tool, os.X_OK):
            sys.exit(f"bench: {tool} is missing: cmake --build {build}")
    for tool in ("zip", "unzip", "unzipsfx", "7zz"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is missing: scripts/setup.sh installs it")

    work = tempfile.mkdtemp(prefix="parvok-bench-")
    wine = None
    try:
        corpus = os.path.join(work, "corpus")
        os.makedirs(corpus)
        taken = build_corpus(corpus, args.quick, set())
        count = sum(len(f) for f in taken.values())
        size = sum(os.path.getsize(p) for f in taken.values() for p in f)
        with open(os.path.join(work, "list.txt"), "w") as f:
            for group, files in taken.items():
                for p in files:
                    f.write(f"{group}\t{p}\n")

        archives = {}
        for kind, level in (("mixed", "-6"), ("stored", "-0")):
            z = os.path.join(work, f"{kind}.zip")
            subprocess.run(["zip", "-q", "-r", level, z, "."], cwd=corpus, check=True)
            exe = os.path.join(work, f"{kind}-parvok.exe")
            subprocess.run([mksfx, "-q"] + (["--stub", args.stub] if args.stub else []) + ["-o", exe, z], check=True)
            sfx = unzipsfx_exe(shutil.which("unzipsfx"), z, os.path.join(work, f"{kind}-unzipsfx"))
            archives[kind] = (z, exe, sfx)

        print(f"Corpus: {count} files, {size / 1e6:.1f} MB, from this machine's "
              + ", ".join(f"{g} {sum(os.path.getsize(p) for p in f) / 1e6:.0f} MB" for g, f in taken.items()))
        for kind, (z, _, _) in archives.items():
            print(f"  {kind}: {os.path.getsize(z) / 1e6:.1f} MB as zip {'-6' if kind == 'mixed' else '-0'}")

        out = os.path.join(work, "out")
        wine = None
        if args.wine:
            wine = wine_setup(build, work, args.enable_deb_src)

        print(f"\nExtraction to disk, median of {args.rounds} interleaved rounds (ratio = our time / theirs):")
        for kind, (z, exe, sfx) in archives.items():
            tools = {
                "parvok (host)": [host_extract, exe, out],
                "unzip": ["unzip", "-q", "-o", z, "-d", out],
                "unzipsfx": [sfx, "-q", "-o", "-d", out],
                "7zz": ["7zz", "x", "-y", "-bd", "-bso0", "-bsp0", f"-o{out}", z],
            }
            times, peaks = interleaved(tools, args.rounds, measure, out, corpus, "the corpus")
            ours = median(times["parvok (host)"])
            print(f"  {kind} archive ({os.path.getsize(z) / 1e6:.1f} MB):")
            for tool in tools:
                m = median(times[tool])
                print(f"    {tool:20s} {m * 1e3:8.0f} ms  {size / 1e6 / m:7.1f} MB/s  peak {peaks[tool] / 1024:6.1f} MiB"
                      + ("" if tool == "parvok (host)" else f"   parvok / {tool}: {ours / m:.2f}"))
        shutil.rmtree(out, ignore_errors=True)
        if wine:
            wine_tables(wine, measure, work, corpus, archives, taken, args)
        if args.wine32:
            wine32_tables(build, measure, args)

        print()
        sys.stdout.flush()
        subprocess.run([codec_bench, os.path.join(work, "list.txt"), str(args.rounds)], check=True)

        print("\nStub size (bytes):")
        for name in ("stub_path.txt", "stub64_path.txt"):
            path_file = os.path.join(build, name)
            if os.path.exists(path_file):
                stub = open(path_file).read().strip()
                if os.path.exists(stub):
                    print(f"  {os.path.basename(stub):28s} {os.path.getsize(stub):8d}  (PE, Windows; what is added to every archive)")
        peers = [("unzipsfx (Info-ZIP, Debian)", shutil.which("unzipsfx")),
                 ("7zCon.sfx (p7zip, Debian)", "/usr/lib/p7zip/7zCon.sfx")]
        for label, path in peers:
            if path and os.path.exists(path):
                print(f"  {label:28s} {os.path.getsize(path):8d}  (Linux ELF, x86-64, dynamically linked: not like for like)")
        if wine:
            for name in ("unzipsfx.exe", "7zz.exe"):
                print(f"  {name + ' (Windows, x86-64)':28s} {os.path.getsize(os.path.join(wine['peers'], name)):8d}"
                      "  (PE, the peers' own build from Debian's sources)")
        else:
            print("  (--wine builds Windows peers to compare like for like)")
    finally:
        if wine:
            wine["desktop"].terminate()
            subprocess.run(["bash", os.path.join(ROOT, "tests", "e2e", "winenv.sh"), "down", wine["state"], "win64"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def wine_setup(build, work, enable_deb_src):
    """Brings up a win64 Wine environment in the build tree and finds (or builds) the Windows
    peers; its variables."""
    peers_cmd = [os.path.join(ROOT, "bench", "peers.sh")] + (["--enable-deb-src"] if enable_deb_src else [])
    proc = subprocess.run(peers_cmd, stdout=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.exit("bench: --wine needs the Windows peers, and bench/peers.sh could not make them (see above)")
    peers = proc.stdout.strip().splitlines()[-1]
    state = os.path.join(build, "bench-wine")
    subprocess.run(["bash", os.path.join(ROOT, "tests", "e2e", "winenv.sh"), "up", state, "win64"], check=True,
                   stdout=subprocess.DEVNULL)
    env = subprocess.run(["bash", "-c", f". {state}/win64/env.sh && env"], capture_output=True, text=True,
                         check=True).stdout
    values = dict(line.split("=", 1) for line in env.splitlines() if "=" in line)
    os.environ.update({k: v for k, v in values.items() if k.startswith(("WINE", "DISPLAY"))})
    stub64 = open(os.path.join(build, "stub64_path.txt")).read().strip()
    mksfx = os.path.join(build, "tools", "mksfx", "mksfx")
    # Windows always has a desktop. Wine starts one for the first program with a window and
    # closes it a second after the last such program ends, so without a program that keeps it
    # each start of a windowed program would pay for a new desktop process (0.2-0.5 s here),
    # which no Windows user pays. A notepad in the background keeps it for the whole bench.
    desktop = subprocess.Popen([values["WINE"], "notepad.exe"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return {"state": state, "wine": values["WINE"], "stub64": stub64, "mksfx": mksfx, "work": work, "peers": peers,
            "desktop": desktop}


def winpath(path):
    return "Z:" + path.replace("/", "\\")


def small_and_big(work, taken, quick):
    """Two more trees from the corpus: many small files (2,000 of about 2 KB, cut from its text
    and headers) and one big file (100 MB of the corpus end to end). Returns their folders."""
    small, big = os.path.join(work, "small"), os.path.join(work, "big")
    count, big_size = (500, 20 << 20) if quick else (2000, 100 << 20)
    text = bytearray()
    for p in taken["text"] + taken["headers"]:
        if len(text) >= count * 2600:
            break
        text += open(p, "rb").read()
    at = 0
    for i in range(count):
        size = 1500 + (i * 7919) % 1100  # 1.5 to 2.6 KB, 2 KB on average
        target = os.path.join(small, f"d{i // 100:02d}", f"f{i:04d}.txt")
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(text[at:at + size])
        at += size
    os.makedirs(big)
    with open(os.path.join(big, "one.bin"), "wb") as out:
        left = big_size
        while left > 0:
            for files in taken.values():
                for p in files:
                    data = open(p, "rb").read(left)
                    out.write(data)
                    left -= len(data)
                    if left <= 0:
                        break
                if left <= 0:
                    break
    return small, big


def wine_tables(wine, measure, work, corpus, archives, taken, args):
    """sfx64.exe /auto against unzip.exe, an unzipsfx.exe self-extractor and 7zz.exe, all under
    wine64, interleaved, on four archives; medians, ratios, peak memory."""
    small, big = small_and_big(work, taken, args.quick)
    sets = [("mixed", corpus, archives["mixed"][0]), ("stored", corpus, archives["stored"][0])]
    for kind, tree in (("small files", small), ("one big file", big)):
        z = os.path.join(work, kind.replace(" ", "-") + ".zip")
        subprocess.run(["zip", "-q", "-r", "-6", z, "."], cwd=tree, check=True)
        sets.append((kind, tree, z))
    peers = wine["peers"]
    out = os.path.join(work, "wine-out")
    print(f"\nUnder wine64, Windows builds all ({open(os.path.join(peers, 'VERSIONS')).read().strip().replace(chr(10), ', ')}),"
          f" median of {args.rounds} interleaved rounds (ratio = our time / theirs):")
    for kind, tree, z in sets:
        twin = z[:-4] + "-sfx64.exe"
        subprocess.run([wine["mksfx"], "-q", "--stub", wine["stub64"], "-o", twin, z], check=True)
        theirs_sfx = unzipsfx_exe(os.path.join(peers, "unzipsfx.exe"), z, z[:-4] + "-unzipsfx.exe")
        w = wine["wine"]
        tools = {
            "sfx64.exe": [w, twin, "/auto", winpath(out)],
            "unzip.exe": [w, os.path.join(peers, "unzip.exe"), "-q", "-o", winpath(z), "-d", winpath(out)],
            "unzipsfx.exe": [w, theirs_sfx, "-q", "-o", "-d", winpath(out)],
            "7zz.exe": [w, os.path.join(peers, "7zz.exe"), "x", "-y", "-bd", "-bso0", "-bsp0", "-o" + winpath(out),
                        winpath(z)],
        }
        times, peaks = interleaved(tools, args.rounds, measure, out, tree, f"the {kind} tree")
        print_set(kind, tree, z, list(tools), times, peaks)
    shutil.rmtree(out, ignore_errors=True)
    print("  (every time counts Wine's start of the process and its file layer; peak is the process's;\n"
          "   a notepad in the background keeps Wine's desktop, which Windows always has)")


def print_set(kind, tree, z, tools, times, peaks):
    """One archive's lines of a Windows table: each tool's median and peak, and our time (the
    first tool's) over each other's."""
    ours_tool = tools[0]
    ours = median(times[ours_tool])
    files = sum(len(names) for _, _, names in os.walk(tree))
    print(f"  {kind} ({files} files, {os.path.getsize(z) / 1e6:.1f} MB as zip {'-0' if kind == 'stored' else '-6'}):")
    for tool in tools:
        m = median(times[tool])
        print(f"    {tool:14s} {m:8.2f} s  peak {peaks[tool] / 1024:6.1f} MiB"
              + ("" if tool == ours_tool else f"   {ours_tool} / {tool}: {ours / m:.2f}"))


def wine32_tables(build, measure, args):
    """The real sfx.exe /auto against 32-bit Windows builds of the peers under wine32, here or in
    the emulated 32-bit guest (bench/wine32_job.sh runs them); medians, ratios, peak memory."""
    native = subprocess.run(["bash", "-c", f". {ROOT}/tests/e2e/probe32.sh && probe_32bit"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    proc = subprocess.run([os.path.join(ROOT, "bench", "peers.sh"), "--arch", "i686"]
                          + (["--enable-deb-src"] if args.enable_deb_src else []), stdout=subprocess.PIPE, text=True)
    if proc.returncode != 0:
        sys.exit("bench: --wine32 needs the 32-bit Windows peers, and bench/peers.sh --arch i686 could not make them")
    peers = proc.stdout.strip().splitlines()[-1]
    stub = args.stub or open(os.path.join(build, "stub_path.txt")).read().strip()
    mksfx = os.path.join(build, "tools", "mksfx", "mksfx")
    # The guest sees the build tree at the same path (its share); everything it reads is here.
    work = os.path.join(build, "bench-wine32")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "peers"))
    try:
        quick = args.quick or not native
        corpus = os.path.join(work, "corpus")
        os.makedirs(corpus)
        taken = build_corpus(corpus, quick, set())
        small, big = small_and_big(work, taken, quick)
        # One tiny file shows each program's fixed cost: loading, Wine's start of the process
        # and, for a program with windows, of its window system, which the guest's emulated
        # processor makes far larger than it is on a PC.
        tiny = os.path.join(work, "tiny")
        os.makedirs(tiny)
        with open(os.path.join(tiny, "hello.txt"), "w") as f:
            f.write("hello\n")
        sets = [("mixed", corpus, "-6"), ("stored", corpus, "-0"), ("small-files", small, "-6"),
                ("one-big-file", big, "-6"), ("one-tiny-file", tiny, "-6")]
        lines = []
        for name, tree, level in sets:
            z = os.path.join(work, name + ".zip")
            subprocess.run(["zip", "-q", "-r", level, z, "."], cwd=tree, check=True)
            subprocess.run([mksfx, "-q", "--stub", stub, "-o", z[:-4] + "-sfx.exe", z], check=True)
            unzipsfx_exe(os.path.join(peers, "unzipsfx.exe"), z, z[:-4] + "-unzipsfx.exe")
            lines.append(f"{name} {name}.zip {os.path.relpath(tree, work)} {name}-sfx.exe {name}-unzipsfx.exe\n")
        with open(os.path.join(work, "sets.txt"), "w") as f:
            f.writelines(lines)
        for exe in ("unzip.exe", "7zz.exe"):
            shutil.copy(os.path.join(peers, exe), os.path.join(work, "peers"))
        shutil.copy(measure, os.path.join(work, "parvok_measure"))
        job = os.path.join(ROOT, "bench", "wine32_job.sh")
        where = "here" if native else "in the emulated 32-bit guest"
        print(f"\nUnder wine32 {where}, the real sfx.exe and 32-bit Windows builds of the peers "
              f"({open(os.path.join(peers, 'VERSIONS')).read().strip().replace(chr(10), ', ')}),"
              f" median of {args.rounds} interleaved rounds (ratio = our time / theirs):")
        sys.stdout.flush()
        if native:
            command = ["bash", job, work, str(args.rounds), "native"]
        else:
            env_note = "the guest's console goes to " + os.path.join(work, "console.log")
            print(f"  (archives of the --quick sizes: the guest's processor is emulated, so fixed costs weigh more"
                  f" than on a PC; {env_note})")
            sys.stdout.flush()
            command = ["bash", os.path.join(ROOT, "tests", "e2e", "guest32", "guest.sh"), "run", job, work,
                       str(args.rounds), "guest"]
        with open(os.path.join(work, "console.log"), "w") as console:
            rc = subprocess.run(command, env=dict(os.environ, GUEST_SRC=ROOT, GUEST_BUILD=build),
                                stdout=console, stderr=subprocess.STDOUT).returncode
        times, peaks, bad = {}, {}, []
        if not os.path.exists(os.path.join(work, "results.txt")):
            sys.exit(f"bench: the wine32 runs did not start (exit {rc}); see {os.path.join(work, 'console.log')}")
        with open(os.path.join(work, "results.txt")) as f:
            for line in f:
                name, tool, _, seconds, kib, verdict = line.split()
                times.setdefault(name, {}).setdefault(tool, []).append(float(seconds))
                peaks.setdefault(name, {})[tool] = max(peaks.get(name, {}).get(tool, 0), int(kib))
                if verdict != "ok":
                    bad.append(f"{name}: {tool} {verdict}")
        if rc != 0 or bad:
            sys.exit(f"bench: the wine32 runs failed (exit {rc}{'; ' + ', '.join(bad) if bad else ''}); "
                     f"see {os.path.join(work, 'console.log')}")
        for name, tree, _ in sets:
            print_set(name.replace("-", " "), tree, os.path.join(work, name + ".zip"),
                      ["sfx.exe", "unzip.exe", "unzipsfx.exe", "7zz.exe"], times[name], peaks[name])
        print("  (every time counts Wine's start of the process and its file layer; peak is the process's)")
    finally:
        # Only the console stays, for a look at what the job did.
        for entry in os.listdir(work):
            if entry != "console.log":
                path = os.path.join(work, entry)
                shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.remove(path)


if __name__ == "__main__":
    main()
