"""The native headless host's outputs, read back for comparing with the page's: its screenshots
(8-bit palette PNGs) and the card's samples of its WAV."""
import os
import struct
import subprocess
import tempfile
import zlib


def read_indexed_png(path):
    """(width, height, palette as 768 numbers, pixels as bytes) of an 8-bit palette PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(path + ': not a PNG')
    pos, idat, palette, width, height = 8, b'', None, 0, 0
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            if depth != 8 or colour != 3:
                raise ValueError(path + ': not an 8-bit palette PNG')
        elif kind == b'PLTE':
            palette = list(body)
        elif kind == b'IDAT':
            idat += body
        elif kind == b'IEND':
            break
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    for y in range(height):
        row_start = y * (width + 1)
        kind = raw[row_start]
        row = bytearray(raw[row_start + 1:row_start + 1 + width])
        for x in range(width):
            left = row[x - 1] if x else 0
            up = previous[x]
            up_left = previous[x - 1] if x else 0
            if kind == 1:
                row[x] = (row[x] + left) & 0xFF
            elif kind == 2:
                row[x] = (row[x] + up) & 0xFF
            elif kind == 3:
                row[x] = (row[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                row[x] = (row[x] + predictor) & 0xFF
        pixels += row
        previous = row
    return width, height, palette, bytes(pixels)


def native_screenshots(native, times, keys, extra=()):
    """The native headless host's captures at `times`: {ms: (w, h, palette, pixels)}."""
    folder = tempfile.mkdtemp(prefix='zbx-web-')
    command = [native, '--headless', '--keys', keys] + list(extra)
    for ms in times:
        command += ['--screenshot', '%d:%s/%d.png' % (ms, folder, ms)]
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError('native run failed: ' + result.stderr.decode(errors='replace'))
    shots = {ms: read_indexed_png('%s/%d.png' % (folder, ms)) for ms in times}
    for ms in times:
        os.unlink('%s/%d.png' % (folder, ms))
    os.rmdir(folder)
    return shots


def native_wav(native, keys, max_time_ms):
    """The data of the native headless host's --wav: the card's samples, 8-bit unsigned."""
    folder = tempfile.mkdtemp(prefix='zbx-web-')
    path = os.path.join(folder, 'card.wav')
    subprocess.run([native, '--headless', '--keys', keys, '--max-time', str(max_time_ms),
                    '--wav', path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    with open(path, 'rb') as f:
        data = f.read()
    os.unlink(path)
    os.rmdir(folder)
    pos = 12
    while pos + 8 <= len(data):
        kind, length = struct.unpack('<4sI', data[pos:pos + 8])
        if kind == b'data':
            return data[pos + 8:pos + 8 + length]
        pos += 8 + length + (length & 1)
    raise ValueError('no data chunk in the native WAV')
