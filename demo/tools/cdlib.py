"""Helpers of the demo builders: CRC-32 forging, byte order, ISO 9660 images, raw CD sectors, zips.

Everything here is deterministic: the same inputs give the same bytes on every machine.
"""
import struct
import zipfile
import zlib

SECTOR = 2048
RAW_SECTOR = 2352

# ---- CRC-32 ----


def _reflected_table(poly):
    """The byte table of a reflected 32-bit CRC of the given polynomial."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ poly if c & 1 else c >> 1
        table.append(c)
    return table


_CRC_TABLE = _reflected_table(0xEDB88320)
_CRC_BY_TOP = {_CRC_TABLE[i] >> 24: i for i in range(256)}


def forge_crc(prefix, target):
    """The four bytes that, appended to prefix, make the CRC-32 of the whole equal target."""
    # The last four table indexes are fixed by the wanted register alone; walk them back from it.
    reg = ~target & 0xFFFFFFFF
    indexes = []
    for _ in range(4):
        i = _CRC_BY_TOP[reg >> 24]
        indexes.append(i)
        reg = ((reg ^ _CRC_TABLE[i]) << 8) & 0xFFFFFFFF
    indexes.reverse()
    # Then choose each byte so that the forward step takes that index.
    reg = ~zlib.crc32(prefix) & 0xFFFFFFFF
    out = bytearray()
    for i in indexes:
        out.append((reg ^ i) & 0xFF)
        reg = (reg >> 8) ^ _CRC_TABLE[i]
    assert zlib.crc32(bytes(prefix) + bytes(out)) == target
    return bytes(out)


def pad_with_crc(data, size, target, fill=0):
    """data padded with fill to size bytes, whose last four bytes make the CRC-32 equal target."""
    if len(data) > size - 4:
        raise ValueError("image of %d bytes does not fit %d bytes with its CRC bytes" % (len(data), size))
    body = bytes(data) + bytes([fill]) * (size - 4 - len(data))
    return body + forge_crc(body, target)


def swap16(data):
    """Exchanges the two bytes of every 16-bit word (68000 order to the order the machine stores)."""
    if len(data) % 2:
        raise ValueError("odd length")
    out = bytearray(len(data))
    out[0::2] = data[1::2]
    out[1::2] = data[0::2]
    return bytes(out)


def program_rom(image, size, target):
    """A 68000 image (an odd length padded) stored as 16-bit words in the machine's byte order,
    padded to size bytes whose last four make the CRC-32 equal target."""
    if len(image) % 2:
        image += b"\0"
    return pad_with_crc(swap16(image), size, target)


def write_zip(path, members):
    """A zip of (name, bytes) members with fixed dates, so that the archive is the same every build."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(1996, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


# ---- ISO 9660 ----

def _both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


def _both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def _dir_record(name, extent, size, is_dir, date):
    rec = bytearray()
    rec += bytes([0, 0])  # length, patched below; no extended attributes
    rec += _both32(extent) + _both32(size)
    rec += bytes(date)
    rec += bytes([2 if is_dir else 0, 0, 0])
    rec += _both16(1)
    rec += bytes([len(name)]) + name
    if len(rec) % 2:
        rec += b"\0"
    rec[0] = len(rec)
    return bytes(rec)


def _text(s, n):
    b = s.encode("ascii")
    if len(b) > n:
        raise ValueError("text too long: %r" % s)
    return b + b" " * (n - len(b))


def build_iso(volume_id, files, date=(96, 4, 1, 12, 0, 0, 36)):
    """An ISO 9660 image (2,048-byte sectors) whose root holds files, a list of (name, bytes).

    Names are given as they go on the disc ("IPL.TXT"); the version suffix ";1" is added. The root
    records follow ISO order (sorted by name) and the file extents follow in the same order.
    """
    entries = sorted(files, key=lambda f: f[0])
    names = [n.upper() for n, _ in entries]
    if len(set(names)) != len(names):
        raise ValueError("duplicate file name")
    records = [_dir_record(b"\0", 0, 0, True, date), _dir_record(b"\1", 0, 0, True, date)]
    # Directory size: records never straddle a sector.
    def dir_sectors(recs):
        sectors, used = 1, 0
        for r in recs:
            if used + len(r) > SECTOR:
                sectors, used = sectors + 1, 0
            used += len(r)
        return sectors
    probe = records + [_dir_record((n + ";1").encode(), 0, 0, False, date) for n in names]
    root_sectors = dir_sectors(probe)
    pvd, term, lpath, mpath, root = 16, 17, 18, 19, 20
    first = root + root_sectors
    extents, next_sector = [], first
    for _, data in entries:
        extents.append(next_sector)
        next_sector += max(1, (len(data) + SECTOR - 1) // SECTOR)
    total = next_sector
    root_size = root_sectors * SECTOR
    records = [_dir_record(b"\0", root, root_size, True, date), _dir_record(b"\1", root, root_size, True, date)]
    for name, extent, (_, data) in zip(names, extents, entries):
        records.append(_dir_record((name + ";1").encode(), extent, len(data), False, date))
    image = bytearray(total * SECTOR)
    # Root directory.
    sector, used = root, 0
    for r in records:
        if used + len(r) > SECTOR:
            sector, used = sector + 1, 0
        image[sector * SECTOR + used:sector * SECTOR + used + len(r)] = r
        used += len(r)
    # Path tables: the root alone.
    image[lpath * SECTOR:lpath * SECTOR + 10] = bytes([1, 0]) + struct.pack("<I", root) + struct.pack("<H", 1) + b"\0\0"
    image[mpath * SECTOR:mpath * SECTOR + 10] = bytes([1, 0]) + struct.pack(">I", root) + struct.pack(">H", 1) + b"\0\0"
    # Primary volume descriptor.
    stamp = b"1996040112000000" + bytes([36])
    d = bytearray(SECTOR)
    d[0] = 1
    d[1:6] = b"CD001"
    d[6] = 1
    d[8:40] = _text("", 32)
    d[40:72] = _text(volume_id, 32)
    d[80:88] = _both32(total)
    d[120:124] = _both16(1)
    d[124:128] = _both16(1)
    d[128:132] = _both16(SECTOR)
    d[132:140] = _both32(10)
    d[140:144] = struct.pack("<I", lpath)
    d[148:152] = struct.pack(">I", mpath)
    d[156:190] = records[0]
    d[190:318] = _text(volume_id, 128)
    d[318:446] = _text("", 128)
    d[446:574] = _text("", 128)
    d[574:702] = _text("", 128)
    d[702:813] = _text("", 111)
    d[813:830] = stamp
    d[830:847] = stamp
    d[847:864] = b"0" * 16 + b"\0"
    d[864:881] = b"0" * 16 + b"\0"
    d[881] = 1
    image[pvd * SECTOR:(pvd + 1) * SECTOR] = d
    t = bytearray(SECTOR)
    t[0] = 255
    t[1:6] = b"CD001"
    t[6] = 1
    image[term * SECTOR:(term + 1) * SECTOR] = t
    for extent, (_, data) in zip(extents, entries):
        image[extent * SECTOR:extent * SECTOR + len(data)] = data
    return bytes(image)


# ---- Raw Mode 1 sectors ----

_EDC_TABLE = _reflected_table(0xD8018001)

_ECC_F = [0] * 256
_ECC_B = [0] * 256
for _i in range(256):
    _j = ((_i << 1) ^ (0x11D if _i & 0x80 else 0)) & 0xFF
    _ECC_F[_i] = _j
    _ECC_B[_i ^ _j] = _i


def _edc(data):
    c = 0
    for b in data:
        c = (c >> 8) ^ _EDC_TABLE[(c ^ b) & 0xFF]
    return c


def _ecc_block(sector, major_count, minor_count, major_mult, minor_inc, dest):
    size = major_count * minor_count
    src = sector[12:]
    for major in range(major_count):
        index = (major >> 1) * major_mult + (major & 1)
        a = b = 0
        for _ in range(minor_count):
            t = src[index]
            index += minor_inc
            if index >= size:
                index -= size
            a ^= t
            b ^= t
            a = _ECC_F[a]
        a = _ECC_B[_ECC_F[a] ^ b]
        sector[dest + major] = a
        sector[dest + major + major_count] = a ^ b


def _bcd(v):
    return (v // 10) * 16 + v % 10


def msf(position):
    """Minutes, seconds and frames of a disc position counted in frames."""
    return position // 4500, (position // 75) % 60, position % 75


def mode1_sector(lba, user):
    """One raw 2,352-byte Mode 1 sector with sync, header (the address is lba + 150), EDC and ECC."""
    s = bytearray(RAW_SECTOR)
    s[0] = 0
    s[1:11] = b"\xff" * 10
    m, sec, f = msf(lba + 150)
    s[12:16] = bytes([_bcd(m), _bcd(sec), _bcd(f), 1])
    s[16:16 + len(user)] = user
    s[2064:2068] = struct.pack("<I", _edc(s[0:2064]))
    _ecc_block(s, 86, 24, 2, 86, 2076)
    _ecc_block(s, 52, 43, 86, 88, 2248)
    return bytes(s)


def write_disc(base_path, iso, audio):
    """base_path.bin with the ISO as a Mode 1 track and the audio (16-bit stereo PCM, little-endian)
    as track 2, and base_path.cue describing it. audio may be empty: then the disc has one track."""
    name = base_path.rsplit("/", 1)[-1]
    sectors = len(iso) // SECTOR
    with open(base_path + ".bin", "wb") as f:
        for lba in range(sectors):
            f.write(mode1_sector(lba, iso[lba * SECTOR:(lba + 1) * SECTOR]))
        if audio:
            pad = (-len(audio)) % RAW_SECTOR
            f.write(audio + b"\0" * pad)
    lines = ['FILE "%s.bin" BINARY' % name, "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00"]
    if audio:
        m, s, fr = msf(sectors)
        lines += ["  TRACK 02 AUDIO", "    INDEX 01 %02d:%02d:%02d" % (m, s, fr)]
    with open(base_path + ".cue", "w", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
