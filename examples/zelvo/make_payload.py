#!/usr/bin/python3
# Writes the generated files of the sample kit's payload: the two dBASE III
# tables of the base archive, PATHS.DBF (the settings the installer reads:
# current year and month) and STAND55B.DBF (the product table with its
# version row), the component files, and ZELVO.COM, a tiny DOS program that
# prints one line, so that a DOS emulator can run the installed package.
# Run it from this folder to regenerate them; the kit needs only the results.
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

def text(s):
    return s.replace('\n', '\r\n').encode('cp866')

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
# The network kit's base archive: the same tables, but PATHS.DBF names the
# file server's drive, so that a workstation installs over a server
# installation that no one has run yet.
network_paths = dbf([('NAME', 20), ('VALUE', 40)], [
    ('ТЕКУЩИЙ ГОД', '2024'),
    ('ТЕКУЩИЙ МЕСЯЦ РАБОТЫ', '5'),
    ('ДИСК СЕРВЕРА', 'F:\\ZELVO'),
    ('ПУТЬ К ЗЕЛВО-КАДРАМ', ''),
])
open('payload/base-net/PATHS.DBF', 'wb').write(network_paths)
open('payload/base-net/STAND55B.DBF', 'wb').write(stand)

# mov dx,msg / mov ah,9 / int 21h / mov ax,4C00h / int 21h, then the text.
message = text('Зелво-Бухгалтерия 5.5 (демонстрационный комплект) работает.\n') + b'$'
code = bytes([0xBA, 0x0C, 0x01, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21])
open('payload/ZELVO.COM', 'wb').write(code + message)

# The component files the installer copies into the drive's root.
components = {
    'ZELVO.OVL': 'Оверлей программы Зелво (образец).\n',
    'ZELVO._62': 'Библиотека времени выполнения, часть 1 (образец).\n',
    'ZELVO.622': 'Библиотека времени выполнения, часть 2 (образец).\n',
    'LOGOTIP.PCX': 'Логотип фирмы (образец).\n',
    'ZELVO.INS': 'Отметка первой установки компонентов.\n',
    'ZELVO.MEM': 'Начальные настройки памяти (образец).\n',
    'ZELVO.ME!': 'Запасная копия настроек памяти (образец).\n',
}
for name, body in components.items():
    for base in ('payload/base/', 'payload/base-net/'):
        open(base + name, 'wb').write(text(body))
open('payload/year/SALDO.TXT', 'wb').write(text('Входящие остатки на начало года (образец).\n'))
open('payload/README.L00', 'wb').write(text(
    'Зелво-Бухгалтерия 5.5, демонстрационный комплект.\n\n'
    'Программа установлена в каталог, выбранный при установке.\n'
    'Каталоги M05 и G2024 названы по текущему месяцу и году работы\n'
    'из таблицы PATHS.DBF. Этот файл пришел с дискеты как README.L00.\n'))
# Run from the installation directory; with a file name as its argument
# the output goes into that file (a DOS emulator run without a screen).
open('payload/ZELVO.BAT', 'wb').write(text(
    '@ECHO OFF\n'
    'REM Запуск Зелво-Бухгалтерии из каталога установки\n'
    'IF "%1"=="" GOTO SCREEN\n'
    'ZELVO.COM > %1\n'
    'TYPE README.R00 >> %1\n'
    'GOTO END\n'
    ':SCREEN\n'
    'ZELVO.COM\n'
    'TYPE README.R00\n'
    ':END\n'))
