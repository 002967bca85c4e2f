// A drive held to a kit's digests: a copy stands only when what it read
// is what the digests say, also when the file changes while it is read
// (another host writing the share); a file they do not name is not read
// under a signed kit and read as ever without one; another diskette put in
// counts as unchecked; and what a checked copy read waits as a private
// copy, which no write to the copy on the target reaches.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "dos/dos_digests.h"
#include "dos/dos_internal.h"
#include "dos/dos_written.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "host/private_file.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

DosDigestFile digest_file(const std::string& path, const std::string& data) {
    DosDigestFile f;
    f.path = path;
    f.size = data.size();
    digest_of(DigestKind::sha256, data.data(), data.size(), f.sha256.data());
    return f;
}

// Reads of the kit's diskette from its first byte come out with their
// first byte changed: the file as another host left it.
ssize_t changed_read(int fd, void* buf, size_t count) {
    off_t at = ::lseek(fd, 0, SEEK_CUR);
    ssize_t n = ::read(fd, buf, count);
    std::string path;
    if (n > 0 && at == 0 && host_calls.handle_path(fd, &path) && path.find("/kit/") != std::string::npos)
        static_cast<unsigned char*>(buf)[0] ^= 1;
    return n;
}

class DosDigests : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        make_file("kit/BASE.DAT", base);
        make_file("kit/EXTRA.TXT", "not listed");
        make_file("other/BASE.DAT", base);
        map('A', std::vector<std::string>{"kit", "other"});
        map('C', "c");
    }
    void expect(bool strict) { dos_digests_expect(0, {digest_file("\\BASE.DAT", base)}, strict); }
    int copy(const char* from, const char* to, unsigned keep = DOS_COPY_BYTES) {
        DosCopyStep step = DOS_COPY_DONE;
        int r = dos_copy_file(from, to, keep, &step);
        last_step = step;
        return r;
    }
    const std::string base = std::string(100000, 'b') + "end";
    DosCopyStep last_step = DOS_COPY_DONE;
};

TEST_F(DosDigests, ACopyStandsOnlyWhenItsBytesAreTheListed) {
    expect(true);
    ASSERT_EQ(copy("A:\\BASE.DAT", "C:\\BASE.DAT"), 0);
    EXPECT_EQ(read_host("c/BASE.DAT"), base);

    struct Case {
        const char* what;
        std::string on_diskette;
        bool changed_while_read;
    } cases[] = {
        {"one byte changed on the diskette", "c" + base.substr(1), false},
        {"a byte more", base + "x", false},
        {"changed while it is read", base, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make_file("kit/BASE.DAT", c.on_diskette);
        fs::remove(host("c/BASE.DAT"));
        if (c.changed_while_read) host_calls.read = changed_read;
        dos_digests_clear_fault();
        EXPECT_EQ(copy("A:\\BASE.DAT", "C:\\BASE.DAT"), -1);
        host_calls_restore();
        EXPECT_EQ(last_step, DOS_COPY_DIFFERS);
        EXPECT_EQ(dos_errno, DOS_EINVDAT);
        EXPECT_EQ(dos_digests_fault().fault, DOS_DIGEST_DIFFERS);
        EXPECT_EQ(dos_digests_fault().path, "A:\\BASE.DAT");
        EXPECT_FALSE(host_exists("c/BASE.DAT")) << "no copy is left looking like the file";
    }
}

TEST_F(DosDigests, AnUnlistedFileOrAnotherDisketteIsReadOnlyWithoutASignature) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "signed" : "list alone");
        expect(strict);
        dos_digests_clear_fault();
        EXPECT_EQ(copy("A:\\EXTRA.TXT", "C:\\EXTRA.TXT"), strict ? -1 : 0);
        EXPECT_EQ(dos_digests_fault().fault, strict ? DOS_DIGEST_UNLISTED : DOS_DIGEST_OK);
        // The same name on the next diskette stands for nothing checked.
        ASSERT_EQ(dos_swap_diskette(0), 0);
        EXPECT_EQ(copy("A:\\BASE.DAT", "C:\\BASE.DAT"), strict ? -1 : 0);
        EXPECT_EQ(host_exists("c/BASE.DAT"), !strict);
        ASSERT_EQ(dos_swap_diskette(0), 0);
        fs::remove(host("c/BASE.DAT"));
        fs::remove(host("c/EXTRA.TXT"));
    }
    dos_digests_forget();
    EXPECT_EQ(copy("A:\\EXTRA.TXT", "C:\\EXTRA.TXT"), 0) << "without digests every file is read as ever";
}

TEST_F(DosDigests, AWholeTextIsReadOnceAndChecked) {
    expect(true);
    std::string data;
    ASSERT_EQ(dos_read_checked("A:\\BASE.DAT", 1u << 20, &data), 0);
    EXPECT_EQ(data, base);
    host_calls.read = changed_read;
    EXPECT_EQ(dos_read_checked("A:\\BASE.DAT", 1u << 20, &data), -1);
    host_calls_restore();
    EXPECT_EQ(dos_digests_fault().fault, DOS_DIGEST_DIFFERS);
    EXPECT_EQ(dos_read_checked("A:\\BASE.DAT", 1000, &data), -1) << "larger than the limit";
}

// The archive's copy on the target may be written by others before it is
// unpacked: what is unpacked is what the check read.
TEST_F(DosDigests, ACheckedCopyKeepsAPrivateCopyThatNoWriteToTheTargetReaches) {
    expect(true);
    ASSERT_EQ(copy("A:\\BASE.DAT", "C:\\BASE.DAT", DOS_COPY_PRIVATE), 0);
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int target = dos_open_host("C:\\BASE.DAT", rd);
    ASSERT_GE(target, 0);
    // Written in place, through the same file.
    int writer = ::open(host("c/BASE.DAT").c_str(), O_WRONLY);
    ASSERT_EQ(::write(writer, "XXXX", 4), 4);
    ::close(writer);
    int own = dos_private_copy_for(target);
    ASSERT_GE(own, 0);
    std::string got(base.size() + 10, '\0');
    ASSERT_EQ(::read(own, got.data(), got.size()), static_cast<ssize_t>(base.size()));
    got.resize(base.size());
    EXPECT_EQ(got, base);
    ::close(target);

    // Replaced by another file under its name: not the copy that was made.
    make_file("c/NEW.DAT", base);
    fs::rename(host("c/NEW.DAT"), host("c/BASE.DAT"));
    target = dos_open_host("C:\\BASE.DAT", rd);
    ASSERT_GE(target, 0);
    dos_digests_clear_fault();
    EXPECT_EQ(dos_private_copy_for(target), -2);
    EXPECT_EQ(dos_digests_fault().path, "A:\\BASE.DAT");
    ::close(target);
    dos_private_copy_drop();
    EXPECT_EQ(dos_private_copy_for(0), -1) << "none waits once dropped";

    dos_digests_forget();
    ASSERT_EQ(copy("A:\\BASE.DAT", "C:\\PLAIN.DAT", DOS_COPY_PRIVATE), 0);
    EXPECT_EQ(dos_private_copy_for(0), -1) << "a copy no digest checked keeps none";
}

// The check of a diskette kept what it read of a file: the copy is made
// from that, with its checked digest, and what the kit holds by then is
// not read again.
TEST_F(DosDigests, AHeldCopyIsWhatACheckedCopyWrites) {
    expect(true);
    int held = host_private_file();
    ASSERT_GE(held, 0);
    ASSERT_EQ(::write(held, base.data(), base.size()), static_cast<ssize_t>(base.size()));
    dos_private_copy_hold("A:\\BASE.DAT", held);
    make_file("kit/BASE.DAT", "c" + base.substr(1));  // changed since, in place
    dos_written_begin();
    ASSERT_EQ(copy("A:\\BASE.DAT", "C:\\BASE.DAT", DOS_COPY_PRIVATE), 0);
    EXPECT_EQ(read_host("c/BASE.DAT"), base);
    const DosWrittenFile& written = dos_written_files().at("C:\\BASE.DAT");
    EXPECT_TRUE(written.digest) << "the record of what the run wrote takes the checked digest";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(written.sha256), 32),
              std::string(reinterpret_cast<const char*>(digest_file("", base).sha256.data()), 32));
    dos_written_end();
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int target = dos_open_host("C:\\BASE.DAT", rd);
    ASSERT_GE(target, 0);
    EXPECT_EQ(dos_private_copy_for(target), held) << "handed on as the private copy that waits";
    ::close(target);
    dos_private_copy_drop();
    // Taken once: the next copy reads the kit, hashed, and finds it changed.
    EXPECT_EQ(copy("A:\\BASE.DAT", "C:\\AGAIN.DAT"), -1);
    EXPECT_EQ(last_step, DOS_COPY_DIFFERS);
}

}  // namespace
