"""Runs orv-imageinfo on the sample, a picture with an unusable profile, a missing path and a damaged
file, on outputs that are the input and writes that fail, and checks what it writes and says.

Usage: imageinfo_test.py CASE PROGRAM SOURCE_DIR WORK_DIR
The PNGs are decoded here (zlib and the five PNG filters) so that sizes and pixels are checked
without an imaging library.
"""
import json
import os
import pathlib
import resource
import shutil
import signal
import struct
import subprocess
import sys
import zlib


def decode_png(path):
    """Returns (width, height, channels, rows) of an 8-bit greyscale-free PNG."""
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"unexpected PNG layout {header}"
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    assert len(raw) == height * (stride + 1), f"{path}: {len(raw)} bytes of rows"
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up, corner = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def mean_rgb(rows, channels, first, last):
    sums, count = [0, 0, 0], 0
    for line in rows[first:last]:
        for x in range(0, len(line), channels):
            for c in range(3):
                sums[c] += line[x + c]
            count += 1
    return [s / count for s in sums]


def png_colour_type(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR", f"{path} is not a PNG"
    return data[25]


def gif_loop_count(path):
    """The count of the NETSCAPE2.0 or ANIMEXTS1.0 block (sub-block 1), or None."""
    data = path.read_bytes()
    for application in (b"NETSCAPE2.0", b"ANIMEXTS1.0"):
        at = data.find(b"\x21\xff\x0b" + application + b"\x03\x01")
        if at >= 0:
            return struct.unpack("<H", data[at + 16:at + 18])[0]
    return None


def webp_loop_count(path):
    """The loop count of the ANIM chunk (after the 4-byte background colour), or None."""
    data = path.read_bytes()
    pos = 12
    while pos + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        if kind == b"ANIM":
            return struct.unpack("<H", data[pos + 12:pos + 14])[0]
        pos += 8 + size + (size & 1)
    return None


def run(program, *args, **options):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120, **options)


def check_sample(program, source, work):
    result = run(program, "-o", str(work))
    assert result.returncode == 0, result.stderr
    facts = json.loads(result.stdout)
    assert facts["container"] == "jpeg" and facts["frameCount"] == 1 and facts["orientation"] == 6, facts
    assert facts["dimensions"] == {"width": 800, "height": 600}, facts["dimensions"]
    assert facts["colorProfile"]["description"] == "Orvinell sample wide-gamut RGB", facts["colorProfile"]
    assert facts["pixelFormat"]["dxgi"] == 87 and not facts["pixelFormat"]["limitedByLoadOptions"]
    assert 0 < facts["estimatedMaxLuminance"] <= 80, facts["estimatedMaxLuminance"]
    assert facts["metadata"] == {"title": None, "author": None, "rating": None, "keywords": None, "gps": None,
                                 "camera": {"make": None, "model": None}}, facts["metadata"]
    width, height, channels, rows = decode_png(work / "sample.png")
    assert (width, height) == (800, 600), (width, height)
    # Upright: the sky (blue) is on top and the land (no blue to speak of) below.
    sky, land = mean_rgb(rows, channels, 0, 100), mean_rgb(rows, channels, 500, 600)
    assert sky[2] > sky[0] + 40 and land[2] < sky[2] - 60, (sky, land)
    width, height, _, _ = decode_png(work / "sample.thumb.png")
    assert (width, height) == (256, 192), (width, height)
    assert facts["outputs"] == {"image": str(work / "sample.png"), "colorManaged": True,
                                "thumbnail": str(work / "sample.thumb.png")}


def check_bad_profile(program, source, work):
    # A valid picture whose embedded profile is not a usable ICC profile is still written.
    result = run(program, str(source / "tests/fixtures/imaging/jpeg_icc_chunks.jpg"), "-o", str(work))
    assert result.returncode == 0, result.stderr
    facts = json.loads(result.stdout)
    width, height, _, _ = decode_png(work / "jpeg_icc_chunks.png")
    assert (width, height) == (facts["dimensions"]["width"], facts["dimensions"]["height"]), (width, height)
    warned = "warning 0x8" in result.stderr
    assert warned == (not facts["outputs"]["colorManaged"]), result.stderr


def check_jpeg(program, source, work):
    result = run(program, "--jpeg", "--no-thumbnail", "-o", str(work))
    assert result.returncode == 0, result.stderr
    data = (work / "sample.jpg").read_bytes()
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    sof = data.index(b"\xff\xc0")
    height, width = struct.unpack(">HH", data[sof + 5:sof + 9])
    assert (width, height) == (800, 600), (width, height)
    assert not (work / "sample.thumb.png").exists()


def check_fails(program, path, work):
    result = run(program, str(path), "-o", str(work))
    assert result.returncode not in (0, -6, -11), f"exit {result.returncode}"  # a failure, not a crash
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and "0x8" in lines[0], result.stderr
    assert result.stdout == "", result.stdout


def check_facts(program, source, work):
    fixtures = source / "tests/fixtures/imaging"
    cases = [
        # (file, dpi as exiftool reads it, loop count from the file's bytes, PNG colour type written)
        ("jpeg_rgb_exif.jpg", 300, None, 2),
        ("png_rgba8.png", 96, None, 6),
        ("set2/webp_lossy.webp", 96, None, 2),  # opaque, though the format could hold alpha
        ("set2/webp_lossy_alpha.webp", 96, None, 6),
        ("gif_anim.gif", 96, gif_loop_count(fixtures / "gif_anim.gif"), 2),
        ("gif_disposals.gif", 96, gif_loop_count(fixtures / "gif_disposals.gif"), None),  # ANIMEXTS1.0: for ever
        ("set2/webp_anim.webp", 96, webp_loop_count(fixtures / "set2/webp_anim.webp"), None),
        ("png_rgb8.png", 96, None, None),
    ]
    assert [c[2] for c in cases[4:7]] == [3, 0, 3], "what the fixtures say"
    for name, dpi, loops, colour in cases:
        result = run(program, str(fixtures / name), "-o", str(work))
        assert result.returncode == 0, (name, result.stderr)
        facts = json.loads(result.stdout)
        assert facts["dpi"] == {"x": dpi, "y": dpi}, (name, facts["dpi"])
        assert facts["loopCount"] == loops, (name, facts["loopCount"])
        if colour is not None:
            for output in (facts["outputs"]["image"], facts["outputs"]["thumbnail"]):
                assert png_colour_type(pathlib.Path(output)) == colour, (name, output)
    # The common metadata, as the fixture scripts had exiftool write it.
    metadata = {
        "metaread_blocks.jpg": {"title": "Block Title", "author": ["Block Artist"], "rating": 2,
                                "keywords": ["iptc-one", "iptc-two"], "gps": {"latitude": 10.5, "longitude": 20.25},
                                "camera": {"make": "Block Cameras", "model": "BK-2"}},
        "meta_photo.png": {"title": "Png Title", "author": ["Png Author"], "rating": 4, "keywords": ["alpha", "beta"],
                           "gps": {"latitude": 48.8584, "longitude": 2.2945},
                           "camera": {"make": "Fixture Cameras", "model": "FX-1"}},
    }
    for name, expected in metadata.items():
        result = run(program, str(fixtures / name), "--no-thumbnail", "-o", str(work))
        assert result.returncode == 0, (name, result.stderr)
        assert json.loads(result.stdout)["metadata"] == expected, (name, result.stdout)


def write_png(path, width, height, pixel):
    """An 8-bit RGBA PNG, unfiltered, of pixel(x, y) -> (r, g, b, a)."""
    raw = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def check_bands(program, source, work):
    # Taller than a few bands with a short last one; transparent holes that move from band to band
    # show any pixel a band kept from the one before, or a band drawn at the wrong rows.
    width, height = 37, 600

    def pixel(x, y):
        return (0, 0, 0, 0) if (x + y // 50) % 3 == 0 else ((x * 7) % 256, y % 256, (x * y) % 256, 255)

    image = work / "holes.png"
    write_png(image, width, height, pixel)
    for extra in ([], ["--jpeg"]):
        result = run(program, str(image), "-o", str(work / "out"), "--no-thumbnail", "--no-json", *extra)
        assert result.returncode == 0, result.stderr
    got_width, got_height, channels, rows = decode_png(work / "out/holes.png")
    assert (got_width, got_height, channels) == (width, height, 4), (got_width, got_height, channels)
    for y, line in enumerate(rows):
        want = bytes(c for x in range(width) for c in pixel(x, y))
        assert bytes(line) == want, f"row {y} differs"
    data = (work / "out/holes.jpg").read_bytes()
    sof = data.index(b"\xff\xc0")
    assert struct.unpack(">HH", data[sof + 5:sof + 9]) == (height, width), "JPEG size"


def check_overwrite(program, source, work):
    original = source / "tests/fixtures/imaging/jpeg_rgb.jpg"
    # (how the output comes to be the input, extra arguments)
    cases = [("same folder", []), ("same folder, same extension", ["--jpeg"]),
             ("symbolic link", ["-o", "out"]), ("hard link", ["-o", "out"]),
             ("thumbnail a link", ["-o", "out", "--jpeg"])]
    for how, extra in cases:
        folder = work / how.replace(" ", "_").replace(",", "")
        (folder / "out").mkdir(parents=True)
        name = "jpeg_rgb" + (".jpg" if extra == ["--jpeg"] else ".png")
        image = folder / name
        shutil.copyfile(original, image)
        link = folder / "out" / ("jpeg_rgb.thumb.png" if how == "thumbnail a link" else "jpeg_rgb.png")
        if how == "hard link":
            os.link(image, link)
        elif "link" in how:
            link.symlink_to(image)
        before = sorted(p.name for p in folder.rglob("*"))
        result = run(program, name, *extra, cwd=folder)
        assert result.returncode not in (0, -6, -11), (how, result.returncode)
        assert "is the input" in result.stderr and len(result.stderr.splitlines()) == 1, (how, result.stderr)
        assert image.read_bytes() == original.read_bytes(), f"{how}: the input was changed"
        assert sorted(p.name for p in folder.rglob("*")) == before, f"{how}: files were left behind"


def check_help(program, source, work):
    result = run(program, "--help")
    assert result.returncode == 0 and result.stderr == "", result
    lines = result.stdout.splitlines()
    for option in ("IMAGE", "-o DIR", "--jpeg", "--no-thumbnail", "--no-json", "--component LIB", "--help"):
        line = [l for l in lines if l.strip().startswith(option) or ("--help" in l and option == "--help")]
        assert len(line) == 1, (option, result.stdout)
        assert option == "--help" or "default" in line[0], line[0]


def check_bad_arguments(program, source, work):
    for args, named in [(["--frob"], "'--frob'"), (["-x"], "'-x'"), (["-o"], "'-o'"), (["--component"], "'--component'"),
                        (["a.jpg", "b.jpg"], "'b.jpg'")]:
        result = run(program, *args, cwd=work)
        assert result.returncode == 2 and result.stdout == "", (args, result)
        assert named in result.stderr and "--help" in result.stderr, (args, result.stderr)


def check_failed_writes(program, source, work):
    sample = str(source / "examples/imageinfo/sample.jpg")
    # Standard output on a full disk, or closed.
    with open("/dev/full", "w") as full:
        result = subprocess.run([program, sample, "-o", str(work / "full")], stdout=full, stderr=subprocess.PIPE, text=True,
                                timeout=120)
    assert result.returncode == 1 and "0x80070070" in result.stderr and "standard output" in result.stderr, result.stderr
    result = subprocess.run(f'exec "{program}" "{sample}" -o "{work / "closed"}" >&-', shell=True, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 1 and "standard output is closed" in result.stderr, result.stderr
    assert not (work / "closed" / "sample.png").exists(), "nothing to write the facts to, so nothing is written"

    # An output that fails part-way (the file-size limit, as a full disk would) leaves the old file
    # as it was and no temporary behind.
    folder = work / "limited"
    folder.mkdir()
    (folder / "sample.png").write_bytes(b"old")

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20000, 20000))
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

    result = run(program, sample, "-o", str(folder), preexec_fn=limit)
    assert result.returncode == 1 and "0x8" in result.stderr and result.stdout == "", result
    assert [p.name for p in folder.iterdir()] == ["sample.png"], list(folder.iterdir())
    assert (folder / "sample.png").read_bytes() == b"old"


def main():
    case, program, source, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    checks = {
        "sample": lambda: check_sample(program, source, work),
        "jpeg": lambda: check_jpeg(program, source, work),
        "badprofile": lambda: check_bad_profile(program, source, work),
        "missing": lambda: check_fails(program, work / "no such picture.jpg", work),
        "damaged": lambda: check_fails(program, source / "tests/fixtures/imaging/damaged/jpeg_truncated.jpg", work),
        "facts": lambda: check_facts(program, source, work),
        "bands": lambda: check_bands(program, source, work),
        "overwrite": lambda: check_overwrite(program, source, work),
        "help": lambda: check_help(program, source, work),
        "badargs": lambda: check_bad_arguments(program, source, work),
        "failedwrite": lambda: check_failed_writes(program, source, work),
    }
    if case not in checks:
        sys.exit(f"unknown case {case}")
    checks[case]()


if __name__ == "__main__":
    main()
