#!/usr/bin/python3
# Writes the two dBASE III tables of the sample kit's base archive:
# PATHS.DBF (the settings the installer reads: current year and month) and
# STAND55B.DBF (the product table with its version row). Run it from this
# folder to regenerate payload/base/; the kit itself needs only the results.
import struct

def dbf(fields, records):
    header_len = 32 + 32 * len(fields) + 1
    record_len = 1 + sum(width for _, width in fields)
    out = bytearray(struct.pack('<BBBBIHH20x', 0x03, 124, 5, 1, len(records), header_len, record_len))
    for name, width in fields:
        out += struct.pack('<11sc4xBB14x', name.encode('ascii'), b'C', width, 0)
    out += b'\x0d'
    for rec in records:
        out += b' '
        for (name, width), value in zip(fields, rec):
            out += value.encode('cp866').ljust(width, b' ')[:width]
    out += b'\x1a'
    return bytes(out)

paths = dbf([('NAME', 20), ('VALUE', 40)], [
    ('ТЕКУЩИЙ ГОД', '2024'),
    ('ТЕКУЩИЙ МЕСЯЦ РАБОТЫ', '5'),
    ('ДИСК СЕРВЕРА', ''),
    ('ПУТЬ К ЗЕЛВО-КАДРАМ', ''),
])
# Five descriptors, so that the network mark at bytes 169-171 falls on the
# padding of the fifth name and on its type byte.
stand = dbf([('CODE', 3), ('NAME', 30), ('NOTE', 10), ('VERS', 4), ('X', 1)], [
    ('1', 'Бухгалтерия', '', '6.5', ''),
    ('2', 'Зарплата', '', '9.6', ''),
])
open('payload/base/PATHS.DBF', 'wb').write(paths)
open('payload/base/STAND55B.DBF', 'wb').write(stand)
