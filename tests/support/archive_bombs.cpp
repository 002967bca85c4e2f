// The archive bombs of tests/support/archive_bombs.h.
#include "tests/support/archive_bombs.h"

#include <filesystem>

#include "tests/support/run_program.h"

namespace {

// Writes the bombs (and the long tar). A bzip2 stream of zeros is one block of 45,000,000
// zeros (287 bits) repeated at the bit level, with the stream's combined
// CRC over the repeated block CRC.
const char* const kScript = R"(
import bz2, struct, sys, tarfile, zlib, gzip

def bzip2_zeros(real):
    per = 45000000
    s = bz2.compress(b'\0' * min(real, per), 9)
    bits = ''.join(f'{b:08b}' for b in s)
    eos = '{:048b}'.format(0x177245385090)
    end = bits.rfind(eos)
    block = bits[32:end]
    crc = int(block[48:80], 2)
    k = max(1, (real + per - 1) // per)
    comb = 0
    for _ in range(k):
        comb = ((comb << 1) | (comb >> 31)) & 0xffffffff
        comb ^= crc
    out = bits[:32] + block * k + eos + '{:032b}'.format(comb)
    out += '0' * (-len(out) % 8)
    return int(out, 2).to_bytes(len(out) // 8, 'big')

def deflate_zeros(real):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = b'\0' * (1 << 20)
    parts = []
    crc = 0
    left = real
    while left > 0:
        n = min(left, len(chunk))
        parts.append(c.compress(chunk[:n]))
        crc = zlib.crc32(chunk[:n], crc)
        left -= n
    parts.append(c.flush())
    return b''.join(parts), crc

def zip_bomb(path, method, name, real, declared):
    data, crc = (bzip2_zeros(real), 0) if method == 'bzip2' else deflate_zeros(real)
    code, version = (12, 46) if method == 'bzip2' else (8, 20)
    n = name.encode()
    local = struct.pack('<IHHHHHIIIHH', 0x04034b50, version, 0, code, 0, 0x21, crc, len(data), declared, len(n), 0) + n
    central = struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, version, version, 0, code, 0, 0x21, crc, len(data),
                          declared, len(n), 0, 0, 0, 0, 0, 0) + n
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    with open(path, 'wb') as f:
        f.write(local + data + central + end)

def lha_patch(path, declared):
    d = bytearray(open(path, 'rb').read())
    size = d[0]
    d[11:15] = struct.pack('<I', declared)
    d[1] = sum(d[2:2 + size]) & 0xff
    open(path, 'wb').write(d)

def tar_bomb(path, filt, name, declared):
    info = tarfile.TarInfo(name)
    info.size = declared
    raw = info.tobuf(format=tarfile.GNU_FORMAT) + b'\0' * (1 << 20)
    data = gzip.compress(raw) if filt == 'gzip' else bz2.compress(raw)
    open(path, 'wb').write(data)

def long_tar(path, name, zeros):
    info = tarfile.TarInfo(name)
    info.size = (zeros - 2048) // 512 * 512
    open(path, 'wb').write(bz2.compress(info.tobuf(format=tarfile.GNU_FORMAT)) + bzip2_zeros(zeros))

kind = sys.argv[1]
if kind == 'zip':
    zip_bomb(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
elif kind == 'lha':
    lha_patch(sys.argv[2], int(sys.argv[3]))
elif kind == 'long':
    long_tar(sys.argv[2], sys.argv[3], int(sys.argv[4]))
else:
    tar_bomb(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]))
)";

// Hands `args` to kScript, where they start at sys.argv[1] because -c itself takes sys.argv[0];
// the first one therefore picks the kind of bomb. An exception in the script ends Python with a
// nonzero status, which comes back as -1 with *why filled. On success *why keeps what it held.
int python(const std::vector<std::string>& args, std::string* why) {
    std::vector<std::string> all = {"-c", kScript};
    all.insert(all.end(), args.begin(), args.end());
    ProgramResult r = run_program("/usr/bin/python3", all, "", "", 60);
    if (r.status == 0) return 0;
    *why = "/usr/bin/python3 could not make the bomb: " + r.err;
    return -1;
}

}  // namespace

// The script packs `declared` into a 32-bit header field, so a value above 4,294,967,295 fails
// there and gives -1. With bzip2 a `real` above 45,000,000 is rounded up to whole blocks:
// 100,000,000 becomes 3 blocks, or 135,000,000 zeros. Deflate keeps `real` exact, feeding the
// compressor at most 1 MiB at a time.
int write_zip_bomb(const std::string& path, const std::string& method, const std::string& name, uint64_t real,
                   uint64_t declared, std::string* why) {
    return python({"zip", path, method, name, std::to_string(real), std::to_string(declared)}, why);
}

// Lets lha pack a real file of zeros, then has the script change the size in the finished header.
// The std::filesystem calls take no error_code, so their failures throw instead of returning -1.
int write_lha_bomb(const std::string& path, const std::string& name, uint64_t real, uint64_t declared,
                   std::string* why) {
    namespace fs = std::filesystem;
    // The folder is deleted with all it holds further down, so nothing worth keeping may have this
    // name beside `path`.
    fs::path work = fs::path(path).parent_path() / "lha-bomb";
    fs::create_directories(work);
    {
        std::string zeros(1 << 20, '\0');
        std::string data;
        // The last append is cut to what is left: 2,500,000 bytes are built from 1,048,576,
        // 1,048,576 and 402,848.
        data.reserve(real);
        while (data.size() < real) data.append(zeros, 0, std::min<uint64_t>(zeros.size(), real - data.size()));
        write_host_file((work / name).string(), data);
    }
    // lha's `a` adds to an archive that already exists, and the later patch changes the first
    // header only, so an old file must go first. A missing one is no error.
    fs::remove(path);
    ProgramResult r = run_program("/usr/bin/lha", {"a1q", path, name}, work.string());
    // Comes before the status check so that a failed lha leaves no zeros behind either.
    fs::remove_all(work);
    if (r.status != 0) {
        *why = "lha could not make the bomb: " + r.out + r.err;
        return -1;
    }
    // Rewrites the size at bytes 11 to 14 and then the checksum in byte 1, which covers those
    // bytes and would no longer match. A `declared` beyond 32 bits fails before the file is opened
    // for writing, so the unpatched archive stays at `path`.
    return python({"lha", path, std::to_string(declared)}, why);
}

// The script takes any `filter` other than "gzip" as bzip2. `declared` has to exceed the 1,048,576
// zeros that follow the header, or the entry is not cut short.
int write_tar_bomb(const std::string& path, const std::string& filter, const std::string& name, uint64_t declared,
                   std::string* why) {
    return python({"tar", path, filter, name, std::to_string(declared)}, why);
}

uint64_t write_long_tar(const std::string& path, const std::string& name, uint64_t zeros, std::string* why) {
    if (python({"long", path, name, std::to_string(zeros)}, why) != 0) return 0;
    // Must stay the same sum as in the script's long_tar, which puts it in the header. For
    // 45,000,000 zeros it gives 44,997,632, leaving 2,368 for the two 512-byte zero blocks that
    // end a tar. `zeros` should be at least 2560: from 2048 to 2559 the result is 0, which reads
    // as failure, and below that the unsigned subtraction wraps.
    return (zeros - 2048) / 512 * 512;
}
