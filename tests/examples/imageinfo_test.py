"""Runs orv-imageinfo on the sample, a picture with an unusable profile, a missing path and a damaged
file, and checks what it writes.

Usage: imageinfo_test.py CASE PROGRAM SOURCE_DIR WORK_DIR
The PNGs are decoded here (zlib and the five PNG filters) so that sizes and pixels are checked
without an imaging library.
"""
import json
import pathlib
import shutil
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


def run(program, *args):
    return subprocess.run([program, *args], capture_output=True, text=True, timeout=120)


def check_sample(program, source, work):
    result = run(program, "-o", str(work))
    assert result.returncode == 0, result.stderr
    facts = json.loads(result.stdout)
    assert facts["container"] == "jpeg" and facts["frameCount"] == 1 and facts["orientation"] == 6, facts
    assert facts["dimensions"] == {"width": 800, "height": 600}, facts["dimensions"]
    assert facts["colorProfile"]["description"] == "Orvinell sample wide-gamut RGB", facts["colorProfile"]
    assert facts["pixelFormat"]["dxgi"] == 87 and not facts["pixelFormat"]["limitedByLoadOptions"]
    assert 0 < facts["estimatedMaxLuminance"] <= 80, facts["estimatedMaxLuminance"]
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


def main():
    case, program, source, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3]), pathlib.Path(sys.argv[4])
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    if case == "sample":
        check_sample(program, source, work)
    elif case == "jpeg":
        check_jpeg(program, source, work)
    elif case == "badprofile":
        check_bad_profile(program, source, work)
    elif case == "missing":
        check_fails(program, work / "no such picture.jpg", work)
    elif case == "damaged":
        check_fails(program, source / "tests/fixtures/imaging/damaged/jpeg_truncated.jpg", work)
    else:
        sys.exit(f"unknown case {case}")


if __name__ == "__main__":
    main()
