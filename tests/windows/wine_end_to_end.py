#!/usr/bin/python3
"""fitsparts.exe under wine, driven from the POSIX side.

    wine_end_to_end.py POSIX_BINARY WINDOWS_BINARY [CASE...]

Answers go through a pipe, as a script gives them; the console cases run
wine in a pseudo-terminal. Every output is compared byte for byte with what
the POSIX build makes from the same answers. WINE names the wine program
(default: wine, else Debian's /usr/lib/wine/wine64); WINEPREFIX must name a
prefix made with `wineboot -i`. Exits 1 when any case fails.
"""
import io
import os
import pty
import re
import select
import signal
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_FIXTURE = os.path.join(HERE, "..", "support", "make_fixture.py")
ASTROPY_CHECKSUMS = os.path.join(HERE, "..", "support", "astropy_checksums.py")

FAILURES = []


def check(condition, what, detail=""):
    status = "ok  " if condition else "FAIL"
    print(f"{status} {what}")
    if not condition:
        if detail:
            print("     " + str(detail)[:2000].replace("\n", "\n     "))
        FAILURES.append(what)
    return condition


def find_wine():
    for candidate in (os.environ.get("WINE"), shutil.which("wine"), shutil.which("wine64"),
                      "/usr/lib/wine/wine64"):
        if candidate and os.path.exists(candidate):
            return candidate
    sys.exit("no wine found (set WINE)")


WINE = find_wine()
ENV = dict(os.environ, WINEDEBUG="-all")


# wine now and then fails to start a process: the program itself (it then
# exits 1 having written nothing at all) or the command interpreter it
# starts for a copy (it then says so, and makes nothing). That is the
# emulator's fault, not the program's; such a run is made again, up to
# twice, and what the case checks is the run that started.
INTERPRETER_NOT_STARTED = b"No command interpreter could be started"


def wine_start_failed(done):
    said = (done.stdout or b"") + (done.stderr or b"")
    return done.returncode != 0 and (said == b"" or INTERPRETER_NOT_STARTED in said)


def run_wine(argv, **options):
    """subprocess.run of a wine command, made again when wine failed to
    start it or its interpreter."""
    for attempt in range(3):
        done = subprocess.run(argv, **options)
        if not wine_start_failed(done):
            break
        print(f"  (wine failed to start {argv[1:3]}: run again)", flush=True)
    return done


def windows_path(unix_path):
    # wine's Z: drive is the POSIX root.
    return "Z:" + os.path.abspath(unix_path).replace("/", "\\")


def run_windows(exe, answers, cwd, comspec=None, path=None, timeout=120):
    """Runs fitsparts.exe with the answers on its input. comspec/path, when
    given, are set on the Windows side ("" clears): wine takes COMSPEC from
    its prefix, not from the POSIX environment."""
    if comspec is None and path is None:
        argv = [WINE, exe]
    else:
        sets = ""
        if comspec is not None:
            sets += f"set COMSPEC={comspec}&& "
        if path is not None:
            sets += f"set PATH={path}&& "
        argv = [WINE, "cmd", "/c", sets + windows_path(exe)]
    run = run_wine if comspec is None and path is None else subprocess.run
    done = run(argv, input=answers, cwd=cwd, env=ENV, capture_output=True, timeout=timeout)
    return done.stdout


def run_posix(binary, answers, cwd):
    return subprocess.run([binary], input=answers, cwd=cwd, capture_output=True,
                          timeout=120).stdout


INTERPRETER_ECHO = re.compile(rb"\n[A-Za-z]:\\[^\n]*>copy [^\n]*\n")
STAND_IN_REPORT = b"        1 file(s) copied\n"


def windows_transcript(raw):
    """The Windows output as the POSIX build would give it: CR LF as LF,
    and cmd.exe's echo of the copy line set aside."""
    return INTERPRETER_ECHO.sub(b"", raw.replace(b"\r\n", b"\n"))


def posix_transcript(raw):
    return raw.replace(STAND_IN_REPORT, b"")


def make_fixture(kind, path):
    subprocess.run([sys.executable, MAKE_FIXTURE, kind, path], check=True)


def tree(root):
    """Every file under root, with its bytes."""
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            full = os.path.join(directory, name)
            with open(full, "rb") as f:
                files[os.path.relpath(full, root)] = f.read()
    return files


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_if(path):
    """The bytes of a file, or None where there is none."""
    return read(path) if os.path.exists(path) else None


class Workspace:
    """Two directories with the same fixtures: one for each build."""

    def __init__(self, root, name, setup):
        self.posix = os.path.join(root, name, "posix")
        self.windows = os.path.join(root, name, "windows")
        for d in (self.posix, self.windows):
            os.makedirs(d)
            setup(d)


def dir_answer(directory, encoding="latin-1"):
    # The first character of a directory answer is a keystroke, the rest a
    # word on the next line.
    return directory.encode(encoding) + b"\n" if directory else b"\n"


def choice(number, names, directory="", encoding="latin-1"):
    """A menu choice as a pipe gives it; names outside ASCII in the code
    page the program decodes a pipe from (the console's, else the OEM one:
    437 for wine's English locale)."""
    text = f"{number}\n".encode()
    for name in names:
        text += name.encode(encoding) + b"\n"
    return text + dir_answer(directory, encoding) + b"\n"  # and the key after the outcome


# ---------------------------------------------------------------- cases


def every_choice_equals_the_posix_build(root, posix, exe):
    def setup(d):
        make_fixture("image_multiblock", os.path.join(d, "spect008.fit"))
        make_fixture("bintable", os.path.join(d, "irstu001.fit"))
        make_fixture("compressed_marked", os.path.join(d, "irstu002.fit"))
        for sub in ("out", "join", "re"):
            os.makedirs(os.path.join(d, sub))

    ws = Workspace(root, "choices", setup)
    answers = b"".join([
        choice(1, ["spect008.fit"], "out\\"),
        choice(2, ["spect008.fit"], "out\\"),
        choice(3, ["spect008.fit"], "out\\"),
        choice(4, ["spect008.fit"], "out\\"),
        choice(5, ["spect008.fit"], "out\\"),
        choice(6, ["out\\spect008.hdr", "out\\spect008.img"], "join\\"),
        choice(7, ["irstu001.fit"], "out\\"),
        choice(8, ["out\\irstu001.hdr", "out\\irstu001.hdx", "out\\irstu001.tab"], "join\\"),
        choice(9, ["irstu002.fit"], "out\\"),
        choice(10, ["out\\irstu002.hdr", "out\\irstu002.hdx", "out\\irstu002.imq"], "join\\"),
        choice(11, ["out\\spect008.txt"], "re\\"),
        b"0\n",
    ])
    posix_out = run_posix(posix, answers, ws.posix)
    windows_out = run_windows(exe, answers, ws.windows)
    check(windows_transcript(windows_out) == posix_transcript(posix_out),
          "choices 1-11: the transcript equals the POSIX build's",
          first_difference(windows_transcript(windows_out), posix_transcript(posix_out)))
    check(b"\r\n" in windows_out and b"\n" not in windows_out.replace(b"\r\n", b""),
          "choices 1-11: every line of the console ends CR LF")
    check(windows_out.count(b">copy ") == 3, "choices 6, 8, 10: cmd.exe carried out the copy",
          windows_out.count(b">copy "))
    posix_files, windows_files = tree(ws.posix), tree(ws.windows)
    check(sorted(posix_files) == sorted(windows_files), "choices 1-11: the same files made",
          (sorted(posix_files), sorted(windows_files)))
    for name in sorted(posix_files):
        check(windows_files.get(name) == posix_files[name], f"choices 1-11: {name} byte for byte")
    for name in ("spect008", "irstu001", "irstu002"):
        check(windows_files.get(f"join/{name}.fit") == windows_files.get(f"{name}.fit"),
              f"the join of {name} is the original file")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f"at {i}: {a[max(0, i - 80):i + 80]!r}\n  vs {b[max(0, i - 80):i + 80]!r}"
    return f"lengths {len(a)} and {len(b)}"


def header_and_data(d, header=None):
    write(os.path.join(d, "x.hdr"), header if header is not None else b"H" * 2880)
    write(os.path.join(d, "x.img"), bytes(range(256)) * 12)


def interpreter_choice(root, exe):
    """COMSPEC as the Windows side sets it decides which interpreter runs;
    when none can be started, the message names what COMSPEC named, and
    command.com only when COMSPEC is unset."""
    system32 = "C:\\windows\\system32"
    cases = [
        ("COMSPEC naming cmd.exe", f"{system32}\\cmd.exe", None, None, True),
        ("COMSPEC without extension: .com, then .exe added", f"{system32}\\cmd", None, None, True),
        ("COMSPEC unset, no command.com anywhere", "", None, None, "command.com"),
        ("COMSPEC naming a missing file", "C:\\nowhere\\cmd.exe", None, None,
         "C:\\nowhere\\cmd.exe"),
        ("COMSPEC naming a file that is no program", "notaprogram.exe", None, "junk",
         "notaprogram.exe"),
        ("COMSPEC unset, command.com in the current directory", "", None, "here", True),
        ("COMSPEC unset, command.com in a later PATH entry", "", "with-path", "bin2", True),
    ]
    cmd_exe = os.path.join(os.environ["WINEPREFIX"], "drive_c", "windows", "system32", "cmd.exe")
    for what, comspec, path_kind, command_com, joins in cases:
        d = os.path.join(root, "interp-" + re.sub(r"\W+", "-", what))
        os.makedirs(d)
        header_and_data(d)
        path = None
        if command_com == "here":
            shutil.copy(cmd_exe, os.path.join(d, "command.com"))
        elif command_com == "junk":
            write(os.path.join(d, comspec), b"not a program")
        elif command_com:
            for sub in ("bin1", "bin2"):
                os.makedirs(os.path.join(d, sub))
            shutil.copy(cmd_exe, os.path.join(d, command_com, "command.com"))
            # The first entry holds no command.com; the second, without a
            # trailing '\', does.
            path = windows_path(os.path.join(d, "bin1")) + "\\;" + windows_path(
                os.path.join(d, "bin2"))
        # Where the interpreter must start, wine failing now and then to
        # start one ("No command interpreter could be started") is run
        # again, up to twice, as run_wine does for other runs.
        for attempt in range(3 if joins is True else 1):
            out = run_windows(exe, choice(6, ["x.hdr", "x.img"]) + b"0\n", d, comspec=comspec,
                              path=path)
            if INTERPRETER_NOT_STARTED not in out:
                break
            print(f"  ({what}: wine failed to start the interpreter: run again)", flush=True)
        fit = os.path.join(d, "x.fit")
        said = [line for line in out.splitlines() if b"Can't" in line or b"Did not" in line]
        if joins is True:
            check(os.path.exists(fit) and read(fit) == read(os.path.join(d, "x.hdr")) + read(
                os.path.join(d, "x.img")) and b"File creation done." in out,
                  f"{what}: joined", (said, out[-400:]))
        else:
            check(not os.path.exists(fit) and b"Did not create file." in out and
                  f"Can't open {joins}\r\n".encode() in out, f"{what}: reported, no .FIT",
                  out[-400:])
        check(not os.path.exists(os.path.join(d, "copycmnd.bat")), f"{what}: no copycmnd.bat left")


def join_into_a_directory_named_without_separator(root, exe):
    # The directory answer "out" gives the output out/x.fit: the '/' must
    # not reach the interpreter's copy as a switch.
    d = os.path.join(root, "dir-answer")
    os.makedirs(os.path.join(d, "out"))
    header_and_data(d)
    out = run_windows(exe, choice(6, ["x.hdr", "x.img"], "out") + b"0\n", d)
    check(read(os.path.join(d, "out", "x.fit")) == read(os.path.join(d, "x.hdr")) + read(
        os.path.join(d, "x.img")) and b"File creation done." in out,
          "a join into the directory answered \"out\" (output out/x.fit)", out[-400:])


def ctrl_z_in_a_header_piece(root, exe):
    d = os.path.join(root, "ctrl-z")
    os.makedirs(d)
    header_and_data(d, header=b"A" * 100 + b"\x1a" + b"B" * 2779)
    out = run_windows(exe, choice(6, ["x.hdr", "x.img"]) + b"0\n", d)
    check(b"Can't write x.fit" in out and b"Did not create file." in out and
          not os.path.exists(os.path.join(d, "x.fit")),
          "a header piece holding 0x1A: cmd.exe's short copy is reported, no .FIT", out[-400:])


def command_line(root, posix, exe):
    """The command line works the same on both builds: the same outputs, the
    same standard output (CR LF aside), the same exit status; on Windows
    what the interpreter prints goes to standard error."""
    def setup(d):
        make_fixture("image_multiblock", os.path.join(d, "spect008.fit"))
        make_fixture("bintable", os.path.join(d, "irstu001.fit"))
        os.makedirs(os.path.join(d, "out"))

    ws = Workspace(root, "command-line", setup)
    runs = [
        ["hdr", "-v", "-d", "out", "spect008.fit"],
        ["txt", "--dir=out", "spect008.fit", "missing.fit", "irstu001.fit"],
        ["3", "-v", "-d", "out", "spect008.fit"],
        ["split-tab", "-d", "out", "irstu001.fit"],
        ["join", "-v", "-d", "out", "out/spect008.hdr", "out/spect008.img"],
        ["join-tab", "-d", "out", "out/irstu001.hdr", "out/irstu001.hdx", "out/irstu001.tab"],
        ["hdr", "-d", "out", "spect008.fit"],  # the output exists: refused without -f
        ["nosuch", "x.fit"],
        ["join", "x.hdr"],
        ["img", "-d", "nodir", "spect008.fit"],  # no such directory: a usage error
        ["hdr", "-f", "-v", "-d", "out", "spect008.fit", "./spect008.fit"],  # one output twice
    ]
    for args in runs:
        p = subprocess.run([posix] + args, cwd=ws.posix, capture_output=True, timeout=120)
        w = run_wine([WINE, exe] + args, cwd=ws.windows, capture_output=True, env=ENV,
                           timeout=120)
        what = "command line " + " ".join(args)
        check(w.returncode == p.returncode and
              w.stdout.replace(b"\r\n", b"\n") == p.stdout.replace(b"/", b"\\") or
              w.stdout.replace(b"\r\n", b"\n") == p.stdout,
              f"{what}: exit status and standard output as on POSIX",
              (w.returncode, p.returncode, w.stdout, p.stdout, w.stderr[-300:]))
        check(b">copy " not in w.stdout, f"{what}: nothing of the interpreter on standard output")
    posix_files, windows_files = tree(ws.posix), tree(ws.windows)
    check(posix_files == windows_files, "command line: the same files, byte for byte",
          sorted(set(posix_files) ^ set(windows_files)))

    # What was printed to standard output and lost makes the run a failure.
    for args, status in ((["--version"], 2), (["hdr", "-v", "-f", "spect008.fit"], 1), ([], 1)):
        for device, reason in (("/dev/full", b"No space left on device"),
                               (None, b"Bad file descriptor")):
            with open(device or os.devnull, "wb") as out:
                w = run_wine([WINE, exe] + args, cwd=ws.windows, input=b"0\n", stdout=out,
                                   stderr=subprocess.PIPE, env=ENV, timeout=120,
                                   preexec_fn=None if device else lambda: os.close(1))
            what = f"command line {' '.join(args) or '(the menu)'} to {device or 'a closed output'}"
            check(w.returncode == status and
                  w.stderr.replace(b"\r\n", b"\n").endswith(b"fitsparts: write error: " + reason + b"\n"),
                  f"{what}: a write error and status {status}", (w.returncode, w.stderr[-300:]))

    d = os.path.join(root, "command-line-names")
    os.makedirs(d)
    names = ["my file", "a&b c", "100% (x)"]
    for stem in names:
        write(os.path.join(d, stem + ".hdr"), b"H" * 2880)
        write(os.path.join(d, stem + ".img"), b"D" * 5760)
        w = run_wine([WINE, exe, "join", stem + ".hdr", stem + ".img"], cwd=d,
                           capture_output=True, env=ENV, timeout=120)
        check(w.returncode == 0 and read(os.path.join(d, stem + ".fit")) == b"H" * 2880 + b"D" * 5760
              and b">copy " in w.stderr and w.stdout == b"",
              f"command line join of {stem!r}: byte for byte, the interpreter on standard error",
              (w.returncode, w.stdout, w.stderr[-300:]))


def hdus(root, posix, exe):
    """The HDU operations of the command line work the same on both builds:
    names such as x.fits[SCI,2] pass through untouched, and the outputs,
    standard output and exit status are the POSIX build's."""
    def setup(d):
        make_fixture("same_extname", os.path.join(d, "x.fits"))
        make_fixture("forty_hdus", os.path.join(d, "m.fits"))
        os.makedirs(os.path.join(d, "p"))
        os.makedirs(os.path.join(d, "q"))

    ws = Workspace(root, "hdus", setup)
    runs = [
        ["list", "x.fits", "x.fits[ERR,2]"],
        ["list", "--json", "x.fits"],
        ["hdr", "-v", "x.fits[SCI,2]", "x.fits[0]"],
        ["txt", "x.fits[sources]"],
        ["img", "-e", "ERR,2", "x.fits"],
        ["dat", "x.fits[9]"],
        ["split", "-v", "-d", "p", "x.fits"],
        ["join", "-v", "p/x.parts"],
        ["join", "-d", "p", "p/x.0.hdr", "p/x.0.dat", "p/x.1.hdr", "p/x.1.dat"],
        ["join", "x.fits"],
        # 81 outputs committed together, most of them set aside meanwhile.
        ["split", "-d", "q", "m.fits"],
    ]
    for args in runs:
        p = subprocess.run([posix] + args, cwd=ws.posix, capture_output=True, timeout=120)
        w = run_wine([WINE, exe] + args, cwd=ws.windows, capture_output=True, env=ENV,
                           timeout=120)
        what = "HDUs " + " ".join(args)
        # A directory and a name are joined with the host's separator.
        check(w.returncode == p.returncode and
              w.stdout.replace(b"\r\n", b"\n") in (p.stdout, p.stdout.replace(b"/", b"\\")),
              f"{what}: exit status and standard output as on POSIX",
              (w.returncode, p.returncode, w.stdout[-300:], p.stdout[-300:], w.stderr[-300:]))
        # The interpreter's echo of a join's copy line is no message.
        messages = INTERPRETER_ECHO.sub(b"\n", b"\n" + w.stderr.replace(b"\r\n", b"\n")).strip()
        check((messages == b"") == (p.stderr == b""), f"{what}: a message where POSIX gives one",
              (w.stderr[-300:], p.stderr[-300:]))
    posix_files, windows_files = tree(ws.posix), tree(ws.windows)
    check(posix_files == windows_files, "HDUs: the same files, byte for byte",
          sorted(k for k in set(posix_files) | set(windows_files)
                 if posix_files.get(k) != windows_files.get(k)))
    check(read(os.path.join(ws.windows, "x.fit")) == read(os.path.join(ws.windows, "x.fits")),
          "HDUs: split and join of the manifest give the file back")
    # A manifest named the Windows way finds its pieces beside it.
    w = run_wine([WINE, exe, "join", "-f", "-d", "p", "p\\x.parts"], cwd=ws.windows,
                       capture_output=True, env=ENV, timeout=120)
    check(w.returncode == 0 and
          read(os.path.join(ws.windows, "p", "x.fit")) == read(os.path.join(ws.windows, "x.fits")),
          "HDUs: join p\\x.parts", (w.returncode, w.stderr[-300:]))
    # A piece one byte short: refused before anything is made.
    write(os.path.join(ws.windows, "p", "x.1.dat"), read(os.path.join(ws.windows, "p", "x.1.dat"))[:-1])
    before = tree(ws.windows)
    w = run_wine([WINE, exe, "join", "-f", "p\\x.parts"], cwd=ws.windows,
                       capture_output=True, env=ENV, timeout=120)
    check(w.returncode == 1 and b"x.1.dat is 2879 bytes, p\\x.parts says 2880" in w.stderr and
          tree(ws.windows) == before,
          "HDUs: a short piece refused, nothing made", (w.returncode, w.stderr[-300:]))
def gzip_of(data):
    import gzip
    return gzip.compress(data, compresslevel=1, mtime=0)


def command_line_streams(root, posix, exe):
    """Names as a script expects them ('\\' and ':' separating, as Windows
    has it), -o, standard output in binary mode, standard input from a pipe,
    gzip sources and the refusals: the same bytes and statuses as the POSIX
    build where the names allow."""
    d = os.path.join(root, "command-line-streams")
    os.makedirs(os.path.join(d, "sub"))
    make_fixture("image_multiblock", os.path.join(d, "x.fits"))
    make_fixture("bintable", os.path.join(d, "t.fits"))
    source = read(os.path.join(d, "x.fits"))
    write(os.path.join(d, "x.fits.gz"), gzip_of(source))
    write(os.path.join(d, "t.fits.gz"), gzip_of(read(os.path.join(d, "t.fits"))))
    for name in ("run7", ".hidden", os.path.join("sub", "s.fits")):
        write(os.path.join(d, name), source)
    subprocess.run([posix, "hdr", "-o", "ref.hdr", "x.fits"], cwd=d, check=True)
    subprocess.run([posix, "img", "-o", "ref.img", "x.fits"], cwd=d, check=True)
    subprocess.run([posix, "txt", "-o", "ref.txt", "x.fits"], cwd=d, check=True)
    header, data, text = (read(os.path.join(d, n)) for n in ("ref.hdr", "ref.img", "ref.txt"))
    write(os.path.join(d, "sub", "b.hdr"), header)

    def run(args, stdin=b""):
        return run_wine([WINE, exe] + args, cwd=d, input=stdin, capture_output=True,
                              env=ENV, timeout=120)

    named = [
        (["hdr", "x.fits"], "x.hdr", header),
        (["img", "x.fits.gz"], "x.img", data),
        (["hdr", "run7"], "run7.hdr", header),
        (["hdr", ".hidden"], ".hidden.hdr", header),
        (["hdr", "sub\\s.fits"], "s.hdr", header),
        (["img", "Z:" + os.path.join(d, "sub", "s.fits").replace("/", "\\")], "s.img", data),
        (["img", "-d", "sub", "x.fits"], os.path.join("sub", "x.img"), data),
        (["join", "x.hdr", "x.img"], "x.fit", header + data),
        (["join", "sub\\b.hdr", "x.img"], "b.fit", header + data),
        (["split-tab", "t.fits.gz"], "t.tab", None),
    ]
    for args, made, expected in named:
        w = run(args)
        ok = w.returncode == 0 and os.path.exists(os.path.join(d, made))
        if expected is not None:
            ok = ok and read(os.path.join(d, made)) == expected
        check(ok, "command line " + " ".join(args) + f" makes {made}",
              (w.returncode, w.stderr[-300:]))
    p = subprocess.run([posix, "split-tab", "-d", "sub", "t.fits"], cwd=d, capture_output=True)
    for ext in ("hdr", "hdx", "tab"):
        check(read(os.path.join(d, "t." + ext)) == read(os.path.join(d, "sub", "t." + ext)),
              f"command line split-tab t.fits.gz: t.{ext} as the POSIX build's from t.fits")

    # -o names the output; "-o -" writes it to standard output as it is: a
    # .TXT keeps CR LF, and no LF of the data gains a CR.
    w = run(["hdr", "-o", "named.hdr", "x.fits"])
    check(w.returncode == 0 and read(os.path.join(d, "named.hdr")) == header,
          "command line -o names the output")
    for args, expected in ((["img", "-v", "-o", "-", "x.fits"], data),
                           (["txt", "-o", "-", "x.fits"], text),
                           (["join", "-o", "-", "x.hdr", "x.img"], header + data)):
        w = run(args)
        check(w.returncode == 0 and w.stdout == expected and w.stderr == b"",
              "command line " + " ".join(args) + ": the output's bytes alone on standard output",
              (w.returncode, len(w.stdout), len(expected), w.stderr[-300:]))
    for args, stdin, expected in ((["img", "-o", "-", "-"], source, data),
                                  (["hdr", "-o", "-", "-"], gzip_of(source), header),
                                  (["txt2hdr", "-o", "-", "-"], text, header),
                                  (["join", "-o", "-", "-", "x.img"], header, header + data)):
        w = run(args, stdin)
        check(w.returncode == 0 and w.stdout == expected and w.stderr == b"",
              "command line " + " ".join(args) + " from a pipe",
              (w.returncode, len(w.stdout), len(expected), w.stderr[-300:]))

    # Refusals: the same message and status as on POSIX.
    write(os.path.join(d, "note.txt"), b"no FITS file\n")
    corrupt = bytearray(gzip_of(source))
    corrupt[-8] ^= 0x55
    write(os.path.join(d, "bad.fits.gz"), bytes(corrupt))
    for args in (["hdr", "note.txt"], ["img", "bad.fits.gz"], ["hdr", "-"],
                 ["hdr", "-o", "h", "x.fits", "run7"], ["split-tab", "-o", "-", "t.fits"]):
        w = run(args)
        p = subprocess.run([posix] + args, cwd=d, capture_output=True, input=b"", timeout=120)
        check(w.returncode == p.returncode and w.returncode != 0 and
              w.stderr.replace(b"\r\n", b"\n") == p.stderr and w.stdout == b"",
              "command line " + " ".join(args) + ": refused as on POSIX",
              (w.returncode, p.returncode, w.stderr, p.stderr))
    check(not os.path.exists(os.path.join(d, "note.hdr")) and
          not os.path.exists(os.path.join(d, "bad.img")), "command line refusals make nothing")


def checksums(root, posix, exe):
    """verify and the sealed joins give on Windows what they give on POSIX:
    the same lines and statuses, the same sealed files, and a damaged data
    piece refused."""
    d = os.path.join(root, "checksums")
    os.makedirs(d)
    subprocess.run(["/usr/bin/python3", ASTROPY_CHECKSUMS, "make", "mef", os.path.join(d, "m.fits")],
                   check=True)
    whole = read(os.path.join(d, "m.fits"))
    damaged = bytearray(whole)
    damaged[-1] ^= 1
    write(os.path.join(d, "bad.fits"), bytes(damaged))

    def both(args):
        p = subprocess.run([posix] + args, cwd=d, capture_output=True, timeout=120)
        w = run_wine([WINE, exe] + args, cwd=d, capture_output=True, env=ENV, timeout=120)
        return p, w

    # A data area read and summed in several pieces, by the helper thread
    # too; a byte halfway through it changed in the damaged copy.
    subprocess.run(["/usr/bin/python3", ASTROPY_CHECKSUMS, "make", "large_image",
                    os.path.join(d, "large.fits")], check=True)
    large = bytearray(read(os.path.join(d, "large.fits")))
    large[len(large) // 2] ^= 1
    write(os.path.join(d, "large_bad.fits"), bytes(large))

    for args in (["verify", "m.fits", "bad.fits"], ["verify", "-q", "--json", "bad.fits"],
                 ["verify", "m.fits[SCI,2]"], ["verify", "large.fits", "large_bad.fits"]):
        p, w = both(args)
        check(w.returncode == p.returncode and w.stdout.replace(b"\r\n", b"\n") == p.stdout,
              "checksums: " + " ".join(args) + " as on POSIX",
              (w.returncode, p.returncode, w.stdout, p.stdout, w.stderr[-300:]))
    _, w = both(["verify", "large.fits", "large_bad.fits"])
    lines = w.stdout.replace(b"\r\n", b"\n")
    check(w.returncode == 1 and b"large.fits[1] BIG: CHECKSUM ok, DATASUM ok\n" in lines and
          b"large_bad.fits[1] BIG: CHECKSUM bad, DATASUM bad\n" in lines,
          "checksums: a data area of several pieces verified on Windows, and its damage found",
          (w.returncode, w.stdout, w.stderr[-300:]))

    subprocess.run([posix, "split", "m.fits"], cwd=d, check=True)
    subprocess.run([posix, "txt", "m.fits[3]"], cwd=d, check=True)
    text = read(os.path.join(d, "m.3.txt"))
    end = text.rfind(b"\r\nEND")
    write(os.path.join(d, "m.3.txt"), text[:end + 2] + b"HISTORY edited by hand\r\n" + text[end + 2:])
    subprocess.run([posix, "txt2hdr", "-f", "m.3.txt"], cwd=d, check=True)
    w = run_wine([WINE, exe, "join", "--checksum", "m.parts"], cwd=d, capture_output=True,
                       env=ENV, timeout=120)
    sealed = read(os.path.join(d, "m.fit")) if os.path.exists(os.path.join(d, "m.fit")) else b""
    if sealed:
        os.rename(os.path.join(d, "m.fit"), os.path.join(d, "windows.fit"))
    subprocess.run([posix, "join", "--checksum", "m.parts"], cwd=d, check=True)
    check(w.returncode == 0 and sealed == read(os.path.join(d, "m.fit")),
          "checksums: join --checksum of an edited header, the same sealed file as on POSIX",
          (w.returncode, w.stderr[-300:]))
    v = subprocess.run([posix, "verify", "-q", "windows.fit"], cwd=d, capture_output=True)
    check(sealed != b"" and v.returncode == 0, "checksums: the file sealed on Windows verifies",
          v.stdout + v.stderr)

    data = bytearray(read(os.path.join(d, "m.3.dat")))
    data[5] ^= 0x20
    write(os.path.join(d, "m.3.dat"), bytes(data))
    before = read(os.path.join(d, "m.fit"))
    w = run_wine([WINE, exe, "join", "-f", "--checksum", "m.parts"], cwd=d,
                       capture_output=True, env=ENV, timeout=120)
    check(w.returncode == 1 and b"m.3.dat: DATASUM " in w.stderr and
          read(os.path.join(d, "m.fit")) == before,
          "checksums: a damaged data piece refused on Windows, the existing output kept",
          (w.returncode, w.stderr[-300:]))


def existing_outputs_survive(root, exe):
    """Outputs appear whole or not at all, on this host too: a failed join
    or extraction leaves an existing output as it was, a finished one takes
    its place, and no hidden file is left."""
    d = os.path.join(root, "existing")
    os.makedirs(d)
    header_and_data(d, header=b"A" * 100 + b"\x1a" + b"B" * 2779)
    write(os.path.join(d, "x.fit"), b"old join")
    out = run_windows(exe, choice(6, ["x.hdr", "x.img"]) + b"0\n", d)
    check(b"Can't write x.fit" in out and read(os.path.join(d, "x.fit")) == b"old join",
          "a join that fails leaves the existing .FIT as it was", out[-400:])
    write(os.path.join(d, "y.hdr"), b"H" * 2880)
    write(os.path.join(d, "y.img"), b"D" * 2880)
    write(os.path.join(d, "y.fit"), b"old join")
    out = run_windows(exe, choice(6, ["y.hdr", "y.img"]) + b"0\n", d)
    check(read(os.path.join(d, "y.fit")) == b"H" * 2880 + b"D" * 2880,
          "a join that succeeds replaces the existing .FIT", out[-400:])
    make_fixture("image_multiblock", os.path.join(d, "s.fit"))
    write(os.path.join(d, "s.img"), b"old data")
    # Choice 7 on a file with no extension gives up after its .HDR.
    for extension in ("hdx", "tab"):
        write(os.path.join(d, "s." + extension), b"old " + extension.encode())
    out = run_windows(exe, choice(3, ["s.fit"]) + choice(7, ["s.fit"]) + b"0\n", d)
    whole = read(os.path.join(d, "s.fit"))
    check(read(os.path.join(d, "s.img")) == whole[len(whole) - len(read(os.path.join(d, "s.img"))):]
          and read(os.path.join(d, "s.img")) != b"old data",
          "an extraction replaces the existing output with the new bytes", out[-400:])
    check(read(os.path.join(d, "s.hdx")) == b"old hdx" and read(os.path.join(d, "s.tab")) == b"old tab"
          and b"Did not create file." in out,
          "a split that gives up leaves the existing outputs it did not make", out[-400:])
    check(not [n for n in os.listdir(d) if n.startswith(".fitsparts-")] and
          not os.path.exists(os.path.join(d, "copycmnd.bat")), "no hidden file or batch file left",
          os.listdir(d))


def joins_at_once(root, exe):
    """Runs that join in one directory at once take turns over the batch
    file: every .FIT is its own pieces."""
    d = os.path.join(root, "at-once")
    os.makedirs(d)
    runs = []
    for i in range(6):
        write(os.path.join(d, f"h{i}.hdr"), bytes([65 + i]) * 2880)
        write(os.path.join(d, f"h{i}.img"), bytes([97 + i]) * 5760)
    for i in range(6):
        runs.append(subprocess.Popen([WINE, exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, cwd=d, env=ENV))
    for i, run in enumerate(runs):
        run.stdin.write(choice(6, [f"h{i}.hdr", f"h{i}.img"]) + b"0\n")
        run.stdin.close()
    outs = [run.stdout.read() for run in runs]
    for run in runs:
        run.wait(timeout=120)
    check(all(read(os.path.join(d, f"h{i}.fit")) == bytes([65 + i]) * 2880 + bytes([97 + i]) * 5760
              for i in range(6)) and all(b"File creation done." in o for o in outs),
          "six joins at once in one directory: each .FIT is its own pieces")
    check(not os.path.exists(os.path.join(d, "copycmnd.bat")), "six joins at once: no batch file left")


def batch_file_is_no_piece(root, exe):
    d = os.path.join(root, "batch-piece")
    os.makedirs(d)
    write(os.path.join(d, "copycmnd.bat"), b"H" * 2880)
    write(os.path.join(d, "x.img"), b"D" * 2880)
    before = tree(d)
    out = run_windows(exe, choice(6, ["COPYCMND.BAT", "x.img"]) + choice(6, [".\\copycmnd.bat", "x.img"])
                      + b"0\n", d)
    check(b"Can't open COPYCMND.BAT" in out and b"Can't open .\\copycmnd.bat" in out and
          tree(d) == before, "the batch file by another spelling is no piece, and is kept", out[-400:])


def leftover_batch_file(root, exe):
    """A batch file that no live run holds (its run ended) is removed by the
    next join and never carried out."""
    d = os.path.join(root, "leftover")
    os.makedirs(d)
    write(os.path.join(d, "x.hdr"), b"H" * 2880)
    write(os.path.join(d, "x.img"), b"D" * 2880)
    write(os.path.join(d, "copycmnd.bat"), b"copy x.img/b stale.fit")
    out = run_windows(exe, choice(6, ["x.hdr", "x.img"]) + b"0\n", d)
    check(read(os.path.join(d, "x.fit")) == b"H" * 2880 + b"D" * 2880 and
          b"File creation done." in out, "a leftover batch file: the join is done", out[-400:])
    check(not os.path.exists(os.path.join(d, "stale.fit")) and
          not os.path.exists(os.path.join(d, "copycmnd.bat")),
          "a leftover batch file is removed, its line never carried out", os.listdir(d))


# Names the interpreter would read as syntax. Those with "&md;canary" would
# make a directory "canary" if they reached cmd.exe unquoted.
SPECIAL_NAMES = ["a&b", "x^y", "c,d", "e;f", "g=h", "(i)", "j+k", "100%", "%PATH%",
                 "x&md;canary&y", "%COMSPEC%&md;canary", "x^&md;canary"]


def names_reach_the_interpreter_as_names(root, exe):
    for index, stem in enumerate(SPECIAL_NAMES):
        d = os.path.join(root, "names", str(index))
        os.makedirs(d)
        write(os.path.join(d, stem + ".hdr"), b"H" * 2880)
        write(os.path.join(d, stem + ".img"), bytes(range(256)) * 12)
        out = run_windows(exe, choice(6, [stem + ".hdr", stem + ".img"]) + b"0\n", d)
        fit = os.path.join(d, stem + ".fit")
        check(os.path.exists(fit) and read(fit) == b"H" * 2880 + bytes(range(256)) * 12,
              f"name {stem!r}: joined byte for byte", out[-500:])
        check(not os.path.exists(os.path.join(d, "canary")), f"name {stem!r}: no command injected")


def names_windows_refuses(root, exe):
    for index, bad in enumerate(["a<b", "a>b", "a|b", "a*b", "a?b", 'a"b']):
        d = os.path.join(root, "refused", str(index))
        os.makedirs(d)
        write(os.path.join(d, "x.img"), b"D" * 2880)
        out = run_windows(exe, choice(6, [bad + ".hdr", "x.img"]) + b"0\n", d)
        check(f"Can't open {bad}.hdr".encode() in out and b"Did not create file." in out and
              sorted(os.listdir(d)) == ["x.img"], f"name {bad!r}: refused, nothing made",
              out[-400:])


def output_that_is_an_input(root, exe):
    cases = [
        ("choice 1, .\\ before the name", choice(1, ["spect008.hdr"], ".\\"), "spect008.hdr"),
        ("choice 1, another case", choice(1, ["SPECT008.HDR"]), "SPECT008.HDR"),
        ("choice 1, drive-relative C: form", None, "spect008.hdr"),
        ("choice 6, the header by another case", choice(6, [".\\X.FIT", "x.img"]), "X.FIT"),
    ]
    for what, answers, existing in cases:
        d = os.path.join(root, "same-" + re.sub(r"\W+", "-", what))
        os.makedirs(d)
        content = b"SIMPLE  =                    T" + b" " * 49 + b"END" + b" " * 77
        content = content.ljust(2880, b" ")
        write(os.path.join(d, existing.lower()), content)
        write(os.path.join(d, "x.img"), b"D" * 2880)
        if answers is None:
            drive = windows_path(d)[:2]
            answers = choice(1, [drive + "spect008.hdr"])
        before = tree(d)
        out = run_windows(exe, answers + b"0\n", d)
        check(b"Can't open " in out and b"Did not create file." in out and tree(d) == before,
              f"output that is an input ({what}): refused, nothing changed", out[-400:])


# ---------------------------------------------------------------- console


class Console:
    """fitsparts.exe under wine in a pseudo-terminal: wine's console reads
    the keys and draws on the terminal."""

    def __init__(self, exe, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            # A run started under nohup would pass its SIGHUP ignored on to
            # wine, and the terminal's going would then end nothing.
            signal.signal(signal.SIGHUP, signal.SIG_DFL)
            os.execve(WINE, [WINE, exe], ENV)
        self.seen = b""

    def read_until(self, text, timeout=30):
        end = time.time() + timeout
        while text not in self.seen and time.time() < end:
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    self.seen += os.read(self.fd, 65536)
                except OSError:
                    break
        return text in self.seen

    def send(self, data):
        """Sends keys; what is read from here on answers them."""
        self.read_until(b"\0", 0.3)
        self.seen = b""
        os.write(self.fd, data)

    def wait(self, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            self.read_until(b"\0", 0.2)
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return status
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        return None


def console_cases(root, exe):
    d = os.path.join(root, "console")
    os.makedirs(d)
    header_and_data(d)
    con = Console(exe, d)
    check(con.read_until(b"enter your choice:"), "console: the menu is shown")
    # A line with the console's own editing: a typo rubbed out before Enter.
    con.send(b"7\x7f6\r")
    check(con.read_until(b"Enter the *.HDR file name"), "console: a line edited before Enter",
          con.seen[-300:])
    con.send(b"x.hdr\r")
    con.read_until(b"Enter the *.IMG")
    con.send(b"x.img\r")
    check(con.read_until(b"Enter PATH name for output *.FIT"), "console: the directory prompt")
    # The directory's first key is taken without Enter.
    con.send(b"\r")
    check(con.read_until(b"File creation done."), "console: Enter as one key, the join done",
          con.seen[-300:])
    check(read(os.path.join(d, "x.fit")) == read(os.path.join(d, "x.hdr")) + read(
        os.path.join(d, "x.img")), "console: the .FIT is whole")
    con.send(b"q")  # any key, no Enter
    check(con.read_until(b"enter your choice:"), "console: a key without Enter goes on")
    after_key = con.seen
    # wine's cls puts the cursor home and draws the emptied screen.
    home = after_key.find(b"\x1b[H")
    check(home >= 0 and after_key.count(b"\x1b[K", home) >= 20 and
          after_key.find(b"This is an utility program", home) > home,
          "console: cls clears the screen before the menu", after_key[:300])
    # A cursor key is one key: at the key wait it goes on, and none of its
    # codes is left to answer the menu, so 0 then ends the run.
    con.send(b"1\r")
    con.read_until(b"Enter file name")
    con.send(b"x.hdr\r")
    con.read_until(b"Enter PATH name")
    con.send(b"\x1b[A")  # Up, at the directory's first key: no character of it
    time.sleep(0.5)
    con.send(b"\r")
    finished = con.read_until(b"Hit any key")
    con.send(b"\x1b[B")  # Down, at the key wait
    con.read_until(b"enter your choice:")
    con.send(b"0\r")
    check(finished and con.read_until(b"Normal End of Job."),
          "console: a cursor key is one key, at the key wait and at a directory's first key",
          con.seen[-300:])
    check(con.wait() == 0, "console: the run ends with status 0")
    con = Console(exe, d)
    con.read_until(b"enter your choice:")
    # Ctrl-C in the middle of a prompt ends the program, leaving nothing.
    con.send(b"3\r")
    con.read_until(b"Enter file name")
    con.send(b"\x03")
    status = con.wait()
    check(status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0x3A,
          "console: Ctrl-C ends the program with the status of Ctrl-C", status)
    check(sorted(os.listdir(d)) == ["x.fit", "x.hdr", "x.img"], "console: Ctrl-C leaves nothing",
          os.listdir(d))

    # Ctrl-C in the middle of a long copy: the output being written goes.
    big = os.path.join(d, "big", "large.fit")
    os.makedirs(os.path.dirname(big))
    header = b"SIMPLE  =                    T".ljust(80) + b"END".ljust(80)
    with open(big, "wb") as f:
        f.write(header.ljust(2880, b" "))
        f.truncate(2880 + (4 << 30))  # sparse: a long copy, little disk
    con = Console(exe, os.path.dirname(big))
    con.read_until(b"enter your choice:")
    con.send(b"3\r")
    con.read_until(b"Enter file name")
    con.send(b"large.fit\r")
    con.read_until(b"Enter PATH name")
    con.send(b"\r")
    started = con.read_until(b"BE PATIENT")
    time.sleep(0.5)
    # The output being written (under its name, or a hidden one beside it).
    copying = len(os.listdir(os.path.dirname(big))) > 1
    con.send(b"\x03")
    status = con.wait()
    check(started and copying and status is not None and os.WIFEXITED(status) and
          os.WEXITSTATUS(status) == 0x3A, "console: Ctrl-C during a long copy ends the program",
          (started, copying, status))
    check(sorted(os.listdir(os.path.dirname(big))) == ["large.fit"],
          "console: Ctrl-C during a long copy leaves no output", os.listdir(os.path.dirname(big)))


# ---------------------------------------------------------------- names in any language

# Held by code page 437, which wine's cmd.exe reads a batch file in for an
# English locale: Latin-1 letters and the Greek capitals it has.
HELD_NAMES = ["été", "Θα"]
# Held by no such code page: Greek it lacks, CJK and a character beyond the
# first plane. They go everywhere but into the batch file.
UNHELD_NAMES = ["λόγος", "観測", "🔭"]


def names_in_any_language(root, posix, exe):
    """The command line on names in many languages: the same outputs under
    the same names as the POSIX build makes; a join of names the batch
    file's code page holds is byte for byte, one of names it can't hold is
    refused with the reason before anything is made."""
    def setup(d):
        os.makedirs(os.path.join(d, "out"))
        for stem in HELD_NAMES + UNHELD_NAMES:
            make_fixture("image_multiblock", os.path.join(d, stem + ".fit"))

    ws = Workspace(root, "unicode", setup)
    for stem in HELD_NAMES + UNHELD_NAMES:
        for args in (["hdr", "-v", stem + ".fit"], ["img", "-v", "-d", "out", stem + ".fit"]):
            p = subprocess.run([posix] + args, cwd=ws.posix, capture_output=True, timeout=120)
            w = run_wine([WINE, exe] + args, cwd=ws.windows, capture_output=True, env=ENV,
                               timeout=120)
            check(w.returncode == 0 == p.returncode, f"{' '.join(args)}: made", w.stderr[-300:])
    check(tree(ws.posix) == tree(ws.windows),
          "hdr and img of names in many languages: the same files, byte for byte",
          sorted(set(tree(ws.posix)) ^ set(tree(ws.windows))))
    for stem in HELD_NAMES:
        w = run_wine([WINE, exe, "join", "-v", "-d", "out", stem + ".hdr",
                            f"out/{stem}.img"], cwd=ws.windows, capture_output=True, env=ENV,
                           timeout=120)
        check(w.returncode == 0 and read_if(os.path.join(ws.windows, "out", stem + ".fit")) ==
              read_if(os.path.join(ws.windows, stem + ".fit")),
              f"join of {stem!r}: the original file again", (w.returncode, w.stderr[-300:]))
    for stem in UNHELD_NAMES:
        before = tree(ws.windows)
        w = run_wine([WINE, exe, "join", "-d", "out", stem + ".hdr", f"out/{stem}.img"],
                           cwd=ws.windows, capture_output=True, env=ENV, timeout=120)
        check(w.returncode == 1 and b": The batch file's code page holds no such name exactly"
              in w.stderr and tree(ws.windows) == before,
              f"join of {stem!r}: refused with the reason, nothing made",
              (w.returncode, w.stderr[-300:]))


def the_decoy_stays_untouched(root, exe):
    """é written in the ANSI code page is Θ in the OEM one: the join of é
    must copy é's pieces, and leave Θ's and its output alone."""
    d = os.path.join(root, "decoy")
    os.makedirs(os.path.join(d, "out"))
    write(os.path.join(d, "é.hdr"), b"e" * 2880)
    write(os.path.join(d, "é.img"), b"E" * 2880)
    write(os.path.join(d, "Θ.hdr"), b"t" * 2880)
    write(os.path.join(d, "Θ.img"), b"T" * 2880)
    write(os.path.join(d, "out", "Θ.fit"), b"old theta")
    write(os.path.join(d, "out", "é.fit"), b"old e")
    w = run_wine([WINE, exe, "join", "-f", "-d", "out", "é.hdr", "é.img"], cwd=d,
                       capture_output=True, env=ENV, timeout=120)
    check(w.returncode == 0 and read_if(os.path.join(d, "out", "é.fit")) == b"e" * 2880 + b"E" * 2880,
          "command line join of é: é's pieces", (w.returncode, w.stderr[-300:]))
    check(read_if(os.path.join(d, "out", "Θ.fit")) == b"old theta", "command line join of é: Θ untouched")
    # The menu over a pipe: names in the OEM code page.
    os.remove(os.path.join(d, "out", "é.fit"))
    out = run_windows(exe, choice(6, ["é.hdr", "é.img"], "out", "cp437") +
                      choice(1, ["Θ-none.fit"], "", "cp437") + b"0\n", d)
    check(read_if(os.path.join(d, "out", "é.fit")) == b"e" * 2880 + b"E" * 2880 and
          read_if(os.path.join(d, "out", "Θ.fit")) == b"old theta" and b"File creation done." in out,
          "menu join of é over a pipe: é's pieces, Θ untouched", out[-400:])
    # What the program says of a name goes to a pipe in the same code page.
    check("Can't open Θ-none.fit\r\n".encode("cp437") in out,
          "menu over a pipe: a name in a message in the OEM code page", out[-400:])


def menu_names_in_any_language(root, exe):
    """Names typed at the console in many languages (the pty's UTF-8 is
    wine's console input): extracted, joined where the batch file's code
    page holds them, refused where it can't; a directory whose first letter
    is outside ASCII."""
    d = os.path.join(root, "console-unicode")
    os.makedirs(os.path.join(d, "Θout"))
    for stem in ("観測", "été"):
        make_fixture("image_multiblock", os.path.join(d, stem + ".fit"))
    con = Console(exe, d)
    con.read_until(b"enter your choice:")

    def run(choice_keys, names, directory):
        con.send(choice_keys)
        for name in names:
            con.read_until(b"file name")
            con.send(name.encode() + b"\r")
        con.read_until(b"Enter PATH name")
        if directory:
            con.send(directory[:1].encode())
            time.sleep(0.3)
            con.send(directory[1:].encode() + b"\r")
        else:
            con.send(b"\r")
        finished = con.read_until(b"Hit any key")
        shown = con.seen
        con.send(b"k")
        con.read_until(b"enter your choice:")
        return finished, shown

    for stem in ("観測", "été"):
        run(b"1\r", [stem + ".fit"], "")
        run(b"3\r", [stem + ".fit"], "Θout")
    original = read_if(os.path.join(d, "été.fit"))
    os.makedirs(os.path.join(d, "joined"))
    finished, _ = run(b"6\r", ["été.hdr", "Θout\\été.img"], "joined")
    check(finished and read_if(os.path.join(d, "joined", "été.fit")) == original,
          "console: été extracted into Θout and joined back")
    check(os.path.exists(os.path.join(d, "観測.hdr")) and
          os.path.exists(os.path.join(d, "Θout", "観測.img")),
          "console: 観測 extracted, into the directory whose first key was Θ", os.listdir(d))
    before = tree(d)
    con.send(b"6\r")
    con.read_until(b"file name")
    con.send("観測.hdr\r".encode())
    refused = con.read_until(b"Hit any key")
    check(refused and "Can't open 観測.hdr".encode() in con.seen and b"Did not create file." in con.seen
          and tree(d) == before, "console: a join of a name the code page can't hold is refused",
          con.seen[-300:])
    con.send(b"k")
    con.read_until(b"enter your choice:")
    con.send(b"0\r")
    check(con.wait() == 0, "console: names in many languages, the run ends with status 0")


# ---------------------------------------------------------------- directories


def drive_relative_directories(root, posix, exe):
    """-d C: and the menu's answer C: mean the current directory of drive C,
    C:\\ its root; the separator put between is the host's."""
    d = os.path.join(root, "drive")
    os.makedirs(os.path.join(d, "sub"))
    make_fixture("image_multiblock", os.path.join(d, "x.fit"))
    drive = windows_path(d)[:2]  # the current directory's drive, wine's Z:
    w = run_wine([WINE, exe, "hdr", "-v", "-d", drive, "x.fit"], cwd=d, capture_output=True,
                       env=ENV, timeout=120)
    check(w.returncode == 0 and w.stdout == f"{drive}x.hdr\r\n".encode() and
          os.path.exists(os.path.join(d, "x.hdr")),
          "-d Z: writes in the current directory of Z:", (w.returncode, w.stdout, w.stderr))
    for given, shown in ((drive + "sub", f"{drive}sub\\x.img"), ("sub", "sub\\x.img"),
                         ("sub\\", "sub\\x.img"), ("sub/", "sub/x.img")):
        w = run_wine([WINE, exe, "img", "-f", "-v", "-d", given, "x.fit"], cwd=d,
                           capture_output=True, env=ENV, timeout=120)
        check(w.returncode == 0 and w.stdout == shown.encode() + b"\r\n" and
              os.path.exists(os.path.join(d, "sub", "x.img")),
              f"-d {given}: {shown}", (w.returncode, w.stdout, w.stderr))
    out = run_windows(exe, choice(2, ["x.fit"], drive) + choice(2, ["nothere.fit"], "sub") +
                      choice(6, ["x.hdr", "sub\\x.img"], "sub") + b"0\n", d)
    check(os.path.exists(os.path.join(d, "x.txt")) and b"Can't open nothere.fit" in out and
          b"\\/" not in out and os.path.exists(os.path.join(d, "sub", "x.fit")),
          "the menu's answer Z: is the current directory, no message mixes separators", out[-400:])
    check(not os.path.exists("/x.hdr") or os.path.getmtime("/x.hdr") < os.path.getmtime(
        os.path.join(d, "x.fit")), "nothing written at the drive's root")


def joins_through_two_spellings(root, exe):
    """16 joins at once in one directory, half of them reaching it as a
    drive letter of its own (as subst makes), half by its full path: one
    turn for all, every .FIT its own pieces."""
    d = os.path.join(root, "spellings")
    os.makedirs(d)
    letter = os.path.join(os.environ["WINEPREFIX"], "dosdevices", "y:")
    if os.path.lexists(letter):
        check(False, "two spellings: drive Y: of the prefix is free", os.readlink(letter))
        return
    os.symlink(d, letter)
    try:
        runs = []
        for i in range(16):
            write(os.path.join(d, f"s{i}.hdr"), bytes([65 + i]) * 2880)
            write(os.path.join(d, f"s{i}.img"), bytes([97 + i]) * 2880 * 40)
        for i in range(16):
            here = "Y:\\" if i % 2 else windows_path(d)
            argv = [WINE, "cmd", "/c", f"cd /d {here}&& {windows_path(exe)} join s{i}.hdr s{i}.img"]
            runs.append(subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, env=ENV))
        results = [(run.communicate(timeout=300), run.returncode) for run in runs]
    finally:
        os.remove(letter)
    check(all(code == 0 for _, code in results),
          "16 joins through two spellings of one directory: all succeed",
          [(code, err[-200:]) for (_, err), code in results if code != 0][:3])
    check(all(read_if(os.path.join(d, f"s{i}.fit")) == bytes([65 + i]) * 2880 + bytes([97 + i]) *
              2880 * 40 for i in range(16)), "16 joins through two spellings: each its own pieces")
    check(not [n for n in os.listdir(d) if n == "copycmnd.bat" or n.startswith(".fitsparts-")],
          "16 joins through two spellings: nothing left", os.listdir(d))


# ---------------------------------------------------------------- ended from outside


def many_hdu_file(path, count):
    """A primary without data and count - 1 IMAGE extensions of one data
    block each, every block holding every byte value (0x1A, CR, LF too) from
    another start."""
    def header(cards):
        text = b"".join(c.ljust(80).encode() for c in cards + ["END"])
        return text.ljust(-(-len(text) // 2880) * 2880, b" ")
    every = bytes(range(256)) * 13
    with open(path, "wb") as f:
        f.write(header(["SIMPLE  =                    T", "BITPIX  =                    8",
                        "NAXIS   =                    0", "EXTEND  =                    T"]))
        for i in range(1, count):
            f.write(header(["XTENSION= 'IMAGE   '", "BITPIX  =                    8",
                            "NAXIS   =                    1", "NAXIS1  =                 2880",
                            "PCOUNT  =                    0", "GCOUNT  =                    1",
                            f"EXTNAME = 'SCI{i}'"]))
            f.write(every[i % 256:][:2880])


def gone_during_the_copy(d, victim, timeout=60):
    """Removes the piece `victim` once the interpreter's copy has begun (the
    run's hidden file stands in d), before the copy reaches it."""
    end = time.time() + timeout
    while time.time() < end:
        if any(n.startswith(".fitsparts-") for n in os.listdir(d)):
            os.remove(victim)
            return True
        time.sleep(0.005)
    return False


def joins_of_many_pieces(root, posix, exe):
    """A join whose names the interpreter's 8191-character line can't hold
    goes into several lines of the batch file: 600 loose pieces with long
    names are joined byte for byte, their binary data whole. The manifest of
    a split of 1,500 HDUs (2,999 pieces) is joined by the program itself,
    with no interpreter. A piece missing before the join, or gone while the
    interpreter copies, fails the join (exit 1) with nothing made and no
    piece touched."""
    d = os.path.join(root, "manyjoin")
    os.makedirs(os.path.join(d, "p"))
    source = os.path.join(d, "x.fits")
    many_hdu_file(source, 1500)
    subprocess.run([posix, "split", "-d", "p", "x.fits"], cwd=d, check=True, timeout=300)
    run = lambda args: run_wine([WINE, exe] + args, cwd=d, capture_output=True, env=ENV,
                                      timeout=600)
    copy_lines = lambda w: w.stderr.count(b">copy /b ")
    def made(args, output):
        """Runs a join; what it made at `output`, and whether it touched
        nothing else (no piece, no file beside)."""
        before = tree(d)
        w = run(args)
        after = tree(d)
        made = after.pop(output, None)
        if made is not None:
            os.remove(os.path.join(d, output))
        return w, made, after == before

    w, joined, alone = made(["join", "-o", "y.fits", "p\\x.parts"], "y.fits")
    check(w.returncode == 0 and joined == read(source) and alone and copy_lines(w) == 0,
          "many pieces: the join of a manifest of 2,999 pieces is the source, byte for byte, "
          "copied by the program itself",
          (w.returncode, alone, copy_lines(w), w.stderr[-400:]))

    loose = []
    for i in range(600):
        name = f"observation-2026-12-25-detector-{i:04d}.piece"
        write(os.path.join(d, name), bytes(range(256))[i % 256:] + b"\x1a\r\n" * (i % 7))
        loose.append(name)
    w, joined, alone = made(["join", "-o", "z.fits"] + loose, "z.fits")
    check(w.returncode == 0 and joined == b"".join(read(os.path.join(d, n)) for n in loose) and
          alone and copy_lines(w) > 1,
          "many pieces: 600 loose pieces with long names joined byte for byte",
          (w.returncode, alone, copy_lines(w), w.stderr[-400:]))

    # A piece missing in the middle: found before anything is made.
    missing = os.path.join(d, loose[300])
    kept = read(missing)
    os.remove(missing)
    before = tree(d)
    w = run(["join", "-o", "z.fits"] + loose)
    check(w.returncode == 1 and f"Can't open {loose[300]}".encode() in w.stderr and
          tree(d) == before,
          "many pieces: a loose piece missing in the middle, exit 1, nothing made",
          (w.returncode, w.stderr[-400:], sorted(set(tree(d)) ^ set(before))))
    write(missing, kept)
    missing = os.path.join(d, "p", "x.700.dat")
    kept = read(missing)
    os.remove(missing)
    before = tree(d)
    w = run(["join", "-o", "y.fits", "p\\x.parts"])
    check(w.returncode == 1 and b"Can't open p\\x.700.dat" in w.stderr and tree(d) == before,
          "many pieces: a manifest's piece missing in the middle, exit 1, nothing made",
          (w.returncode, w.stderr[-400:], sorted(set(tree(d)) ^ set(before))))
    write(missing, kept)

    # A piece gone once the interpreter copies: its copy skips what it can't
    # open, and the program finds the output short.
    victim = os.path.join(d, loose[550])
    before = tree(d)
    del before[os.path.relpath(victim, d)]
    done = []
    watcher = threading.Thread(target=lambda: done.append(gone_during_the_copy(d, victim)))
    watcher.start()
    w = run(["join", "-o", "z.fits"] + loose)
    watcher.join()
    check(done == [True] and w.returncode == 1 and
          b"Can't write z.fits: The copy does not hold the pieces' bytes" in w.stderr and
          tree(d) == before,
          "many pieces: a piece gone during the interpreter's copy, exit 1, nothing made",
          (done, w.returncode, w.stderr[-400:], sorted(set(tree(d)) ^ set(before))))


def big_fixture(path, data_gib=2):
    header = b"SIMPLE  =                    T".ljust(80) + b"END".ljust(80)
    with open(path, "wb") as f:
        f.write(header.ljust(2880, b" "))
        f.truncate(2880 + (data_gib << 30))  # sparse: a long copy, little disk


def big_join_pieces(d):
    with open(os.path.join(d, "big.hdr"), "wb") as f:
        f.write(b"H" * 2880)
    with open(os.path.join(d, "big.img"), "wb") as f:
        f.truncate(1 << 30)


def until_copying(d, timeout=30):
    """Waits for the copy to have begun: a hidden file of the run in d."""
    end = time.time() + timeout
    while time.time() < end:
        if any(n.startswith(".fitsparts-") and os.path.getsize(os.path.join(d, n)) > 0
               for n in os.listdir(d)):
            return True
        time.sleep(0.1)
    return False


def settle(d, quiet=3, timeout=180):
    """Waits until no file in d has changed for `quiet` seconds: what a
    killed run started (wine's cmd.exe goes on copying) has ended."""
    def sizes():
        return {n: os.path.getsize(os.path.join(d, n)) for n in os.listdir(d)
                if os.path.isfile(os.path.join(d, n))}
    end = time.time() + timeout
    last, since = sizes(), time.time()
    while time.time() < end and time.time() - since < quiet:
        time.sleep(0.5)
        now = sizes()
        if now != last:
            last, since = now, time.time()


def ended_from_outside(root, exe):
    """Ctrl-C during a join reaches the console handler: the interpreter is
    ended, its hidden file and the batch file removed, the old .FIT kept.
    Closing the terminal (the pty's session ended: SIGHUP) or SIGTERM of
    the wine process ends the program under wine 8 without its handler, a
    hard kill: the output's name still holds its old bytes, never a partial
    copy."""
    d = os.path.join(root, "ended")
    os.makedirs(d)
    big_join_pieces(d)
    write(os.path.join(d, "big.fit"), b"old join")
    con = Console(exe, d)
    con.read_until(b"enter your choice:")
    con.send(b"6\r")
    con.read_until(b"HDR file name")
    con.send(b"big.hdr\r")
    con.read_until(b"file name")
    con.send(b"big.img\r")
    con.read_until(b"Enter PATH name")
    con.send(b"\r")
    copying = until_copying(d)
    con.send(b"\x03")
    status = con.wait()
    time.sleep(1)
    check(copying and status is not None and os.WIFEXITED(status) and
          os.WEXITSTATUS(status) == 0x3A, "Ctrl-C during a join ends the program", (copying, status))
    check(sorted(os.listdir(d)) == ["big.fit", "big.hdr", "big.img"] and
          read_if(os.path.join(d, "big.fit")) == b"old join",
          "Ctrl-C during a join: the old .FIT kept, no hidden file, no batch file", os.listdir(d))

    for how in ("hang-up", "SIGTERM"):
        for what in ("a join", "an extraction"):
            e = os.path.join(root, f"ended-{how}-{what.split()[-1]}")
            os.makedirs(e)
            if what == "a join":
                big_join_pieces(e)
                keys, output = [b"6\r", b"big.hdr\r", b"big.img\r"], "big.fit"
            else:
                big_fixture(os.path.join(e, "big.fit"))
                keys, output = [b"3\r", b"big.fit\r"], "big.img"
            write(os.path.join(e, output), b"old output")
            con = Console(exe, e)
            con.read_until(b"enter your choice:")
            for key in keys:
                con.send(key)
                con.read_until(b": ")
            con.read_until(b"Enter PATH name")
            con.send(b"\r")
            copying = until_copying(e)
            if how == "hang-up":
                os.close(con.fd)  # the terminal goes: its session gets SIGHUP
            else:
                os.kill(con.pid, signal.SIGTERM)
            os.waitpid(con.pid, 0)
            target = os.path.join(e, output)
            size = os.path.getsize(target) if os.path.exists(target) else -1
            with open(target, "rb") if size >= 0 else io.BytesIO() as f:
                held = f.read(64)  # no more: a whole output is gigabytes
            check(copying and held == b"old output",
                  f"{how} during {what}: the output's name holds its old bytes",
                  (copying, held[:20], size, os.listdir(e)))
            if how == "hang-up":
                con.fd = None
            # The next join there, once the interpreter the killed run
            # started has ended too, removes the batch file and the hidden
            # file it left.
            settle(e)
            write(os.path.join(e, "small.hdr"), b"h" * 2880)
            write(os.path.join(e, "small.img"), b"i" * 2880)
            out = run_windows(exe, choice(6, ["small.hdr", "small.img"]) + b"0\n", e)
            check(read_if(os.path.join(e, "small.fit")) == b"h" * 2880 + b"i" * 2880 and
                  not [n for n in os.listdir(e)
                       if n == "copycmnd.bat" or n.startswith(".fitsparts-")],
                  f"{how} during {what}: the next join in that directory sweeps what was left",
                  (out[-300:], os.listdir(e)))



def main():
    posix, exe = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if "WINEPREFIX" not in os.environ:
        sys.exit("WINEPREFIX must name a prefix made with wineboot -i")
    cases = {
        "choices": lambda root: every_choice_equals_the_posix_build(root, posix, exe),
        "interpreter": lambda root: interpreter_choice(root, exe),
        "ctrl-z": lambda root: ctrl_z_in_a_header_piece(root, exe),
        "dir-answer": lambda root: join_into_a_directory_named_without_separator(root, exe),
        "names": lambda root: names_reach_the_interpreter_as_names(root, exe),
        "refused": lambda root: names_windows_refuses(root, exe),
        "same-file": lambda root: output_that_is_an_input(root, exe),
        "existing": lambda root: existing_outputs_survive(root, exe),
        "command-line": lambda root: command_line(root, posix, exe),
        "hdus": lambda root: hdus(root, posix, exe),
        "checksums": lambda root: checksums(root, posix, exe),
        "streams": lambda root: command_line_streams(root, posix, exe),
        "at-once": lambda root: joins_at_once(root, exe),
        "batch-piece": lambda root: batch_file_is_no_piece(root, exe),
        "leftover": lambda root: leftover_batch_file(root, exe),
        "console": lambda root: console_cases(root, exe),
        "unicode": lambda root: names_in_any_language(root, posix, exe),
        "decoy": lambda root: the_decoy_stays_untouched(root, exe),
        "console-unicode": lambda root: menu_names_in_any_language(root, exe),
        "drive": lambda root: drive_relative_directories(root, posix, exe),
        "spellings": lambda root: joins_through_two_spellings(root, exe),
        "ended": lambda root: ended_from_outside(root, exe),
        "manyjoin": lambda root: joins_of_many_pieces(root, posix, exe),
    }
    # Some of them alone: wine_end_to_end.py POSIX EXE names console
    chosen = sys.argv[3:] or list(cases)
    root = tempfile.mkdtemp(prefix="fitsparts-wine-")
    try:
        for name in chosen:
            cases[name](root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{len(FAILURES)} failed" if FAILURES else "all passed")
    sys.exit(1 if FAILURES else 0)


if __name__ == "__main__":
    main()
