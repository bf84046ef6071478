#!/usr/bin/env python3
"""Writes the Neo Geo cartridge rows from their data file.

Usage: neo_cart_gen.py DATA OUTDIR

Reads the sectioned data file (see its head for the form) and writes into OUTDIR:
  neo_cart_rows.h          declarations of the driver records
  neo_cart_driverlist.inc  the rows' entries of the driver table, in row order
  neo_cart_rows.cpp        ROM lists, BIOS parts, ROM accessors, records, the row table and the
                           byte tables of the per-game patches

A name that a section gives twice or that is not a row, a parent that is a clone or not a row, and
a table whose length differs from its section's number stop the build with a message.
"""

import os
import re
import sys

FIRST_ROW = 3
DEFAULT_HARDWARE = 0x85010000
BIOS_ENTRIES = 40

CDF_WORKING = 0x1
CDF_VERTICAL = 0x4
CDF_CLONE = 0x10
CDF_HISCORE = 0x1000


class DataError(Exception):
    pass


def parse_sections(path):
    """Returns a list of (head words, body lines of words, line number of the head)."""
    sections = []
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            if line.startswith('['):
                if not line.endswith(']'):
                    raise DataError('line %d: section head without "]"' % number)
                sections.append((line[1:-1].split(), [], number))
            else:
                if not sections:
                    raise DataError('line %d: words before the first section' % number)
                sections[-1][1].append((number, line.split()))
    return sections


def number(word, where):
    try:
        return int(word, 0)
    except ValueError:
        raise DataError('%s: "%s" is not a number' % (where, word)) from None


def words_of(body):
    return [w for _, words in body for w in words]


NUMBER_WORDS = {'0': 'zero', '1': 'one', '2': 'two', '3': 'three', '4': 'four', '5': 'five',
                '6': 'six', '7': 'seven', '8': 'eight', '9': 'nine', '19': 'nineteen',
                '2020': 'twentytwenty'}


def stem(short):
    """The identifier stem of a row's functions: its short name, a leading number in words."""
    m = re.match(r'(\d+)(.*)', short)
    if not m:
        return short
    if m.group(1) not in NUMBER_WORDS:
        raise DataError('no word for the leading number of "%s"' % short)
    return NUMBER_WORDS[m.group(1)] + m.group(2)


def record_name(short):
    return 'CindDrv' + short[0].upper() + short[1:]


def c_text(text):
    return '(char*)"%s"' % text


class Row:
    def __init__(self, index, short, parent):
        self.index = index
        self.short = short
        self.parent = parent
        self.board = 'neogeo'
        self.flags = CDF_WORKING | (CDF_CLONE if parent else 0)
        self.players = 2
        self.hardware = DEFAULT_HARDWARE
        self.family = 0
        self.width, self.height, self.aspect = 304, 224, (4, 3)
        self.input = 'neogeoInputInfo'
        self.dip = 'neogeoDIPInfo'
        self.init = 'NeoInit'
        self.specific_exit = False
        self.specific_scan = False
        self.rom_owner = short  # whose ROM accessors the row answers with
        self.bios = 'neogeoBiosRomList'


class Catalogue:
    def __init__(self, sections):
        self.rows = []
        self.by_name = {}
        self.romlists = {}
        self.biosparts = {}
        self.patches = {}
        self.assigned = {}  # (attribute, row) pairs already given
        rows_section = [s for s in sections if s[0] == ['rows']]
        if len(rows_section) != 1:
            raise DataError('exactly one [rows] section is needed')
        self.read_rows(rows_section[0])
        for head, body, line in sections:
            if head == ['rows']:
                continue
            self.apply(head, body, 'section at line %d' % line)
        self.check_parents()

    def read_rows(self, section):
        for line, words in section[1]:
            for word in words:
                m = re.fullmatch(r'([a-z0-9]+)(?:\(([a-z0-9]+)\))?', word)
                if not m:
                    raise DataError('line %d: "%s" is not a row' % (line, word))
                short, parent = m.group(1), m.group(2)
                if short in self.by_name or short in ('neogeo', 'neocdz'):
                    raise DataError('line %d: row "%s" given twice' % (line, short))
                row = Row(FIRST_ROW + len(self.rows), short, parent)
                self.rows.append(row)
                self.by_name[short] = row

    def named(self, body, where, attribute):
        result = []
        for name in words_of(body):
            if name not in self.by_name:
                raise DataError('%s: "%s" is not a row' % (where, name))
            if (attribute, name) in self.assigned:
                raise DataError('%s: "%s" has its %s twice' % (where, name, attribute))
            self.assigned[(attribute, name)] = True
            result.append(self.by_name[name])
        return result

    def apply(self, head, body, where):
        kind, args = head[0], head[1:]
        if kind == 'board' and args == ['none']:
            for row in self.named(body, where, 'board'):
                row.board = None
        elif kind == 'not-working':
            for row in self.named(body, where, 'working'):
                row.flags &= ~CDF_WORKING
        elif kind == 'vertical':
            for row in self.named(body, where, 'size'):
                row.flags |= CDF_VERTICAL
                row.width, row.height, row.aspect = 224, 304, (3, 4)
        elif kind == 'width' and args == ['320']:
            for row in self.named(body, where, 'size'):
                row.width = 320
        elif kind == 'hiscore':
            for row in self.named(body, where, 'hiscore'):
                row.flags |= CDF_HISCORE
        elif kind == 'label':
            bit = number(args[0], where)
            for row in self.named(body, where, 'label %s' % args[0]):
                row.flags |= bit
        elif kind == 'players':
            for row in self.named(body, where, 'players'):
                row.players = number(args[0], where)
        elif kind == 'hardware':
            for row in self.named(body, where, 'hardware'):
                row.hardware = number(args[0], where)
        elif kind == 'family':
            for row in self.named(body, where, 'family'):
                row.family = number(args[0], where)
        elif kind == 'input':
            for row in self.named(body, where, 'input'):
                row.input = args[0]
        elif kind == 'dip':
            for row in self.named(body, where, 'dip'):
                row.dip = args[0]
        elif kind == 'init':
            for row in self.named(body, where, 'init'):
                row.init = None if args[0] == 'specific' else args[0]
        elif kind == 'exit' and args == ['specific']:
            for row in self.named(body, where, 'exit'):
                row.specific_exit = True
        elif kind == 'scan' and args == ['specific']:
            for row in self.named(body, where, 'scan'):
                row.specific_scan = True
        elif kind == 'romfuncs':
            owner = self.row(args[0], where)
            for row in self.named(body, where, 'romfuncs'):
                row.rom_owner = owner.short
        elif kind == 'romlist':
            owner = self.row(args[0], where)
            entries = []
            for line, words in body:
                if len(words) != 4:
                    raise DataError('line %d: a ROM entry is name, length, CRC, type' % line)
                entries.append((words[0],) + tuple(number(w, 'line %d' % line) for w in words[1:]))
            self.romlists[owner.short] = entries
        elif kind == 'biospart':
            name = args[0]
            entries = {}
            rows = []
            for line, words in body:
                if words[0] == 'rows':
                    rows += [self.row(w, 'line %d' % line) for w in words[1:]]
                    continue
                if len(words) != 5:
                    raise DataError('line %d: a BIOS entry is number, name, length, CRC, type' % line)
                slot = number(words[0], 'line %d' % line)
                if not 0 <= slot < BIOS_ENTRIES or slot in entries:
                    raise DataError('line %d: BIOS entry %d out of range or given twice' % (line, slot))
                entries[slot] = (words[1],) + tuple(number(w, 'line %d' % line) for w in words[2:])
            for row in rows:
                if ('bios', row.short) in self.assigned:
                    raise DataError('%s: "%s" has its BIOS part twice' % (where, row.short))
                self.assigned[('bios', row.short)] = True
                row.bios = name
            self.biosparts[name] = entries
        elif kind == 'patch':
            self.patches[args[0]] = self.read_patch(args, body, where)
        else:
            raise DataError('%s: unknown section [%s]' % (where, ' '.join(head)))

    def row(self, name, where):
        if name not in self.by_name:
            raise DataError('%s: "%s" is not a row' % (where, name))
        return self.by_name[name]

    @staticmethod
    def read_patch(args, body, where):
        length = number(args[1], where)
        offsets, sets = [], None
        for line, words in body:
            at = 'line %d' % line
            first, count = number(words[0], at), number(words[1], at)
            values = words[2:]
            groups = [[]]
            for w in values:
                if w == '/':
                    groups.append([])
                else:
                    groups[-1].append(number('0x' + w, at))
            if sets is None:
                sets = [[] for _ in groups]
            if len(groups) != len(sets) or any(len(g) != count for g in groups):
                raise DataError('%s: the run does not hold %d values in each set' % (at, count))
            for k in range(count):
                if offsets and first + k <= offsets[-1]:
                    raise DataError('%s: offsets do not ascend' % at)
                offsets.append(first + k)
            for s, g in zip(sets, groups):
                s.extend(g)
        if len(offsets) != length:
            raise DataError('%s: the table holds %d entries, not %d' % (where, len(offsets), length))
        return offsets, sets

    def check_parents(self):
        for row in self.rows:
            if not row.parent:
                continue
            parent = self.by_name.get(row.parent)
            if parent is None:
                raise DataError('the parent "%s" of "%s" is not a row' % (row.parent, row.short))
            if parent.parent:
                raise DataError('the parent "%s" of "%s" is a clone' % (row.parent, row.short))
        for row in self.rows:
            if (row.specific_exit or row.specific_scan) and row.init is not None:
                raise DataError('"%s" has an exit or scan of its own but no set-up of its own' % row.short)
        for owner in set(r.rom_owner for r in self.rows):
            if self.by_name[owner].rom_owner != owner:
                raise DataError('"%s" answers with borrowed ROM accessors and lends them' % owner)


HEADER = '// Generated by tools/neo-cart-gen/neo_cart_gen.py from src/cind/drv/neogeo/neo_cart_rows.txt; do not edit.\n'


def rom_entry(entry):
    name, length, crc, kind = entry
    return '{%s, 0x%X, 0x%08x, 0x%08X}' % (c_text(name), length, crc, kind)


def write_header(cat, out):
    lines = [HEADER, '#pragma once\n', '#include "cind/cind_driver.h"', '#include "qarn/export.h"\n']
    for row in cat.rows:
        lines.append('QARN_API CindDriver %s;' % record_name(row.short))
    out.write('\n'.join(lines) + '\n')


def write_driverlist(cat, out):
    out.write(HEADER)
    for row in cat.rows:
        out.write('    &%s,\n' % record_name(row.short))


def write_source(cat, out):
    w = out.write
    w(HEADER)
    w('#include "neo_cart_rows.h"\n\n')
    w('#include "cind/drv/neogeo/neo_cart.h"\n')
    w('#include "cind/drv/neogeo/neogeo.h"\n\n')

    w('// ---- ROM lists and BIOS parts ----\n\n')
    for owner, entries in cat.romlists.items():
        w('static const CindRomDesc %sRomList[] = {\n' % stem(owner))
        for e in entries:
            w('    %s,\n' % rom_entry(e))
        w('};\n\n')
    for name, entries in cat.biosparts.items():
        w('const CindRomDesc %s[%d] = {\n' % (name, BIOS_ENTRIES))
        for slot in range(BIOS_ENTRIES):
            e = entries.get(slot)
            w('    %s,\n' % (rom_entry(e) if e else '{(char*)"", 0, 0, 0}'))
        w('};\n\n')

    w('// ---- ROM accessors, one pair per row that does not borrow another\'s ----\n\n')
    w('#define ROM_PAIR(stem, list, n, bios) \\\n')
    w('  static int stem##RomListEntry(CindRomDesc* d, uint32_t i) { return NeoCartRomInfo(d, i, list, n, bios); } \\\n')
    w('  static int stem##RomListName(char** p, uint32_t i, int a) { return NeoCartRomName(p, i, a, list, n, bios); }\n\n')
    for row in cat.rows:
        if row.rom_owner != row.short:
            continue
        s = stem(row.short)
        entries = cat.romlists.get(row.short)
        args = ('%sRomList, %d' % (s, len(entries))) if entries else 'nullptr, 0'
        w('ROM_PAIR(%s, %s, %s)\n' % (s, args, row.bios))

    w('\n// ---- Driver records ----\n\n')
    w('// Texts the catalogue does not give: the full name is the short name, the date "????".\n')
    w('#define ROW(record, name, parent, board, flags, players, hardware, family, roms, input, dip, init, w, h, ax, ay) \\\n')
    w('  CindDriver record = {(char*)name, parent, board, nullptr, (char*)"????", (char*)name, nullptr, (char*)"", \\\n')
    w('                       (char*)"", nullptr, nullptr, nullptr, nullptr, flags, players, hardware, 0, family, \\\n')
    w('                       nullptr, roms##RomListEntry, roms##RomListName, nullptr, nullptr, nullptr, nullptr, \\\n')
    w('                       input, dip, init, NeoExit, NeoFrame, NeoRender, NeoScan, &NeoRecalcPalette, 4096, \\\n')
    w('                       w, h, ax, ay};\n')
    w('#define NEOGEO (char*)"neogeo"\n\n')
    for row in cat.rows:
        owner = stem(row.rom_owner)
        entries = len(cat.romlists.get(row.rom_owner, []))
        if row.init is None:
            init = 'NeoCartSpecificInit'
        elif entries == 0:
            init = 'NeoCartUnlistedInit'
        else:
            init = row.init
        fields = [
            record_name(row.short), '"%s"' % row.short, c_text(row.parent) if row.parent else 'nullptr',
            'NEOGEO' if row.board == 'neogeo' else 'nullptr',
            '0x%X' % row.flags, str(row.players), '0x%08X' % row.hardware, '0x%X' % row.family,
            owner, row.input, row.dip, init,
            str(row.width), str(row.height), str(row.aspect[0]), str(row.aspect[1]),
        ]
        if row.board not in ('neogeo', None):
            raise DataError('board set "%s" of "%s"' % (row.board, row.short))
        w('ROW(%s)\n' % ', '.join(fields))

    w('\n// ---- The rows with what the records do not show ----\n\n')
    w('static_assert(NEO_CART_ROWS == %d, "the data file holds %d rows");\n' % (len(cat.rows), len(cat.rows)))
    w('const NeoCartRow NeoCartRows[NEO_CART_ROWS] = {\n')
    for row in cat.rows:
        if row.init is None:
            init, kind = 'nullptr', 'NEO_CART_INIT_SPECIFIC'
        elif row.init == 'NeoInit':
            init, kind = 'NeoInit', 'NEO_CART_INIT_NEO'
        else:
            init, kind = row.init, 'NEO_CART_INIT_GAME'
        entries = len(cat.romlists.get(row.rom_owner, []))
        w('    {&%s, %s, %s, %s, %s, %d},\n' % (record_name(row.short), init, kind,
                                               'true' if row.specific_exit else 'false',
                                               'true' if row.specific_scan else 'false', entries))
    w('};\n')

    w('\n// ---- Byte tables of the per-game patches ----\n\n')
    for name, (offsets, sets) in cat.patches.items():
        n = len(offsets)
        if name == 'lastbladPatchTable':
            rows = [offsets] + sets
            w('const uint32_t %s[3][%d] = {\n' % (name, n))
            for r in rows:
                w('    {%s},\n' % ', '.join('0x%X' % v for v in r))
            w('};\n\n')
        elif name == 'mslug2PatchTable':
            w('const Mslug2PatchTable %s = {\n' % name)
            w('    {%s},\n' % ', '.join('0x%X' % v for v in offsets))
            w('    {%s},\n' % ', '.join('{%s}' % ', '.join('0x%02X' % v for v in s) for s in sets))
            w('};\n\n')
        elif name == 'kof97tPatchTable':
            w('const uint32_t %s[%d][2] = {\n' % (name, n))
            for o, v in zip(offsets, sets[0]):
                w('    {0x%05X, 0x%02X},\n' % (o, v))
            w('};\n\n')
        else:
            raise DataError('no layout for the table "%s"' % name)


def write(path, writer, cat):
    with open(path, 'w', encoding='ascii') as f:
        writer(cat, f)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    data, outdir = argv[1], argv[2]
    try:
        cat = Catalogue(parse_sections(data))
    except DataError as e:
        sys.stderr.write('%s: %s\n' % (data, e))
        return 1
    os.makedirs(outdir, exist_ok=True)
    write(os.path.join(outdir, 'neo_cart_rows.h'), write_header, cat)
    write(os.path.join(outdir, 'neo_cart_driverlist.inc'), write_driverlist, cat)
    write(os.path.join(outdir, 'neo_cart_rows.cpp'), write_source, cat)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
