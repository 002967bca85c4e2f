// A diskette's check reads each file once into a private copy and hashes
// it on the workers: every digest is the digest of the bytes the private
// copy holds, whatever the number of workers; a file of another size or
// one that grows while it is read is not the listed file; where no private
// copy can be made or filled the file is still hashed; a signal stops it
// all and keeps nothing; and the workers take no signal of the run's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_check_reads.h"
#include "host/crypto_library.h"
#include "host/hash_workers.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "tests/support/archive_files.h"
#include "tests/support/dos_fixture.h"

namespace {

// The reference digest, computed in one call over the whole string, against which the workers'
// results are compared. If the digest fails, the test is marked failed and the array stays all
// zeros.
std::array<unsigned char, 32> sha(const std::string& data) {
    std::array<unsigned char, 32> out{};
    EXPECT_TRUE(digest_of(DigestKind::sha256, data.data(), data.size(), out.data()));
    return out;
}

// The two answers a wait can get from its callback: true lets it go on until the job is done,
// false makes it return early without the digest.
bool go_on(void*) { return true; }
bool give_up(void*) { return false; }

// The threads of this process.
std::set<std::string> tasks() {
    // Each entry under /proc/self/task is named by a thread id, so a set taken before the workers
    // start and one taken after differ by the workers alone.
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) out.insert(e.path().filename());
    return out;
}

// The signals the thread `task` of this process blocks (SigBlk of its status).
unsigned long long blocked_by(const std::string& task) {
    std::ifstream status("/proc/self/task/" + task + "/status");
    std::string line;
    // The mask is hexadecimal and bit sig - 1 stands for signal sig: SIGTERM is 15, so it shows as
    // bit 14, 0x4000. The label has seven characters, and stoull skips the tab after it. A thread
    // without such a line gives 0, which reads as nothing blocked.
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

}  // namespace

TEST(HashWorkers, EveryJobGetsTheDigestOfItsMemoryWhateverTheWorkers) {
    ASSERT_TRUE(crypto_library_ready());
    const std::string data = noise((5u << 20) + 17);
    // The sizes take in an empty job, a single byte, and both exactly 1 MiB and one byte more, so
    // a digest that drops or repeats bytes at a block's edge shows up.
    const std::size_t sizes[] = {0, 1, 1u << 20, (1u << 20) + 1, 3u << 20, data.size(), 4096, 77};
    for (int count : {0, 1, 3}) {
        SCOPED_TRACE(count);
        int started = hash_workers_start(count);
        // Fewer workers than asked for may start, even none, so only the upper bound is checked.
        // The digests below have to be right with a count of 0 as well.
        EXPECT_LE(started, count);
        // Whole jobs, and between them the pieces of two streams.
        std::vector<HashJob> jobs(std::size(sizes));
        HashStream streams[2];
        // The workers are given addresses of these elements, so both vectors get their full size
        // up front; growing one later would move jobs that are still queued.
        std::vector<HashJob> pieces(2 * 24);
        for (HashStream& st : streams) ASSERT_TRUE(hash_stream_begin(&st));
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Neighbouring pieces share a start and belong to different streams. The last, i = 47,
            // starts at 23 * 200000 = 4600000 and so ends within the 5242897 bytes of data.
            pieces[i].data = data.data() + (i / 2) * 200000;
            // Long and short pieces alternate within a stream: stream 0 gets 200000, 100, 100,
            // 200000 and so on. A short piece could be finished before the long one ahead of it,
            // and the stream's digest must not depend on that.
            pieces[i].size = i % 3 == 0 ? 200000 : 100;
            pieces[i].stream = &streams[i % 2];
            hash_workers_add(&pieces[i]);
            // With 48 pieces this holds for i = 0, 6, up to 42, which is eight times, once for
            // each entry of the sizes.
            if (i % 6 == 0) {
                HashJob& job = jobs[i / 6];
                job.data = data.data() + i / 6;
                // Job n starts n bytes into the data, so the one that asks for the whole size has
                // to be cut: job 5 gets 5242897 - 5 bytes.
                job.size = std::min(sizes[i / 6], data.size() - i / 6);
                hash_workers_add(&job);
            }
        }
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            ASSERT_TRUE(hash_workers_wait(&jobs[i], go_on, nullptr));
            EXPECT_TRUE(jobs[i].ok);
            EXPECT_EQ(jobs[i].sha256, sha(data.substr(i, jobs[i].size))) << "job " << i;
        }
        for (int k = 0; k < 2; ++k) {
            std::string whole;
            // The expected text of a stream is rebuilt from its own pieces, every second one, in
            // the order they were added. Waiting for each of them also makes sure that nothing is
            // outstanding when the stream is ended.
            for (std::size_t i = k; i < pieces.size(); i += 2) {
                ASSERT_TRUE(hash_workers_wait(&pieces[i], go_on, nullptr));
                whole.append(static_cast<const char*>(pieces[i].data), pieces[i].size);
            }
            std::array<unsigned char, 32> got{};
            ASSERT_TRUE(hash_stream_end(&streams[k], got.data()));
            EXPECT_EQ(got, sha(whole)) << "stream " << k << ": its pieces in the order they came";
        }
        hash_workers_stop();
    }
}

TEST(HashWorkers, AStopGivesUpWhatIsLeftAndJoinsThem) {
    ASSERT_TRUE(crypto_library_ready());
    // Twelve jobs of 32 MiB make 384 MiB for a single worker, so the last job is still far from
    // done when the wait is told to give up.
    const std::string data = noise(32u << 20);
    std::set<std::string> before = tasks();
    if (hash_workers_start(1) == 0) GTEST_SKIP() << "no core to spare for a worker";
    std::vector<HashJob> jobs(12);
    HashStream stream;
    ASSERT_TRUE(hash_stream_begin(&stream));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        jobs[i].data = data.data();
        jobs[i].size = data.size();
        // The odd jobs are pieces of the stream, and the last, number 11, is one of them. That is
        // why the stream has no digest either once that job is given up.
        if (i % 2) jobs[i].stream = &stream;
        hash_workers_add(&jobs[i]);
    }
    EXPECT_FALSE(hash_workers_wait(&jobs.back(), give_up, nullptr)) << "a wait told to stop stops";
    hash_workers_stop();
    // After the stop each job counts as done, whether hashed or given up; ok is what tells the two
    // apart.
    for (const HashJob& job : jobs) EXPECT_TRUE(job.done);
    EXPECT_FALSE(jobs.back().ok) << "a job given up has no digest";
    unsigned char out[32];
    EXPECT_FALSE(hash_stream_end(&stream, out)) << "nor a stream with a piece given up";
    EXPECT_EQ(tasks(), before) << "every worker is joined";
}

TEST(HashWorkers, TheWorkersBlockEverySignalOfTheRun) {
    ASSERT_TRUE(crypto_library_ready());
    std::set<std::string> before = tasks();
    if (hash_workers_start(2) == 0) GTEST_SKIP() << "no core to spare for a worker";
    int workers = 0;
    for (const std::string& task : tasks()) {
        // Threads that were there before the start are passed over, so only the workers' masks are
        // looked at.
        if (before.count(task)) continue;
        ++workers;
        unsigned long long mask = blocked_by(task);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGPIPE, SIGALRM, SIGWINCH})
            EXPECT_TRUE(mask & (1ull << (sig - 1))) << "worker " << task << ": " << strsignal(sig);
    }
    // Without this the loop would pass when it had found no worker at all.
    EXPECT_GT(workers, 0);
    hash_workers_stop();
    EXPECT_EQ(blocked_by(std::to_string(gettid())) & (1ull << (SIGTERM - 1)), 0u) << "the run's thread blocks none";
}

namespace {

// Keeps two parallel lists: the reads handed to dos_check_reads and the bytes each file was made
// with. An entry is added to both or to neither, since the checks use one index for the two.
class DosCheckReads : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        ASSERT_TRUE(crypto_library_ready());
        map('A', "kit");
    }
    void TearDown() override {
        reset();
        DosTree::TearDown();
    }
    // The test owns the private descriptors the check leaves in the reads, so they are closed
    // before the list is dropped. Tests with several cases call this between them as well, so that
    // each case starts at index 0.
    void reset() {
        for (DosCheckRead& r : reads) host_close_quietly(r.private_fd);
        reads.clear();
        bytes.clear();
    }
    // Each file of the kit, listed at its own size (or `listed`), kept.
    void want(const std::string& name, const std::string& data, long long listed = -1, bool keep = true) {
        make_file("kit/" + name, data);
        DosCheckRead r;
        r.path = "A:\\" + name;
        r.listed = listed < 0 ? data.size() : static_cast<std::uint64_t>(listed);
        r.keep = keep;
        reads.push_back(r);
        bytes.push_back(data);
    }
    // What the private copy of reads[i] holds.
    std::string kept(std::size_t i) {
        // The buffer is ten bytes longer than the file, so a copy that holds too much does not
        // compare equal. Reading with pread from offset 0 works wherever the descriptor's position
        // was left.
        std::string out(bytes[i].size() + 10, '\0');
        ssize_t n = ::pread(reads[i].private_fd, out.data(), out.size(), 0);
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    }
    // reads[i] as the listed file, its bytes kept (or not) in a private copy.
    void expect_listed(std::size_t i, bool keeps) {
        SCOPED_TRACE(reads[i].path);
        EXPECT_EQ(reads[i].status, 0);
        EXPECT_EQ(reads[i].size, bytes[i].size());
        EXPECT_TRUE(reads[i].hashed);
        EXPECT_EQ(reads[i].sha256, sha(bytes[i]));
        ASSERT_EQ(reads[i].private_fd >= 0, keeps);
        if (!keeps) return;
        EXPECT_EQ(kept(i), bytes[i]);
        struct stat st {};
        ASSERT_EQ(::fstat(reads[i].private_fd, &st), 0);
        EXPECT_EQ(st.st_nlink, 0u) << "a file without a name";
    }
    std::vector<DosCheckRead> reads;
    std::vector<std::string> bytes;
};

// Stands in for a kernel that refuses to copy between the two files, which is no fault of either
// file, so the copy has to be made in another way.
ssize_t refused_copy(int, off64_t*, int, off64_t*, size_t, unsigned) {
    errno = EXDEV;
    return -1;
}

ssize_t full_copy(int, off64_t*, int, off64_t*, size_t, unsigned) {
    errno = ENOSPC;
    return -1;
}

ssize_t full_write(int, const void*, size_t) {
    errno = ENOSPC;
    return -1;
}

void* no_map(void*, size_t, int, int, int, off_t) {
    errno = ENOMEM;
    return MAP_FAILED;
}

int no_tmpfile(int dir, const char* name, int flags, mode_t mode) {
    // O_TMPFILE includes the bits of O_DIRECTORY, so the whole mask is compared; a plain non-zero
    // test would refuse the opening of directories too.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = ENOSPC;
        return -1;
    }
    return ::openat(dir, name, flags, mode);
}

// The kit's file grows by a byte after the first read or kernel copy from it.
std::string growing;
// Acts once for each name set: the name is cleared after the byte is appended, so later steps over
// the same file find nothing to do.
void grow() {
    if (growing.empty()) return;
    std::ofstream(growing, std::ios::app) << 'x';
    growing.clear();
}
// The step is capped at 1 MiB so that a file of 3 MiB cannot be copied in one call; the extra byte
// is then there well before the end is reached.
ssize_t growing_copy(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned flags) {
    ssize_t n = ::copy_file_range(in, in_offset, out, out_offset, std::min<size_t>(length, 1u << 20), flags);
    grow();
    return n;
}
ssize_t growing_read(int fd, void* buf, size_t count) {
    ssize_t n = ::read(fd, buf, std::min<size_t>(count, 1u << 20));
    grow();
    return n;
}

// True for a descriptor open on the kit's BAD.DAT.
bool is_bad(int fd) {
    std::string path;
    // The slash is part of the eight characters compared, so a name that merely ends in BAD.DAT
    // does not match.
    return host_calls.handle_path(fd, &path) && path.size() >= 8 && path.compare(path.size() - 8, 8, "/BAD.DAT") == 0;
}

}  // namespace

TEST_F(DosCheckReads, EachFileIsReadOnceAndItsDigestIsOfWhatItsPrivateCopyHolds) {
    want("BIG.DAT", noise((9u << 20) + 5));  // more than one kernel step, and more than is mapped at once
    want("ARCH.DAT", noise(3u << 20, 2));
    want("SMALL.TXT", "small");
    want("EMPTY.TXT", "");
    want("START.EXE", noise((9u << 20) + 7, 3), -1, false);  // read through buffers used more than once
    want("OTHER.DAT", "not the listed size", 5);
    // A file that does not exist, listed at 10 bytes. The empty string pushed next keeps the two
    // lists in step.
    reads.push_back(DosCheckRead{"A:\\MISSING.DAT", 10, true});
    bytes.push_back("");
    // The call succeeds although one file is absent and another has the wrong size: what concerns
    // a single file is told in its own status and hashed, not in the result.
    ASSERT_EQ(dos_check_reads(&reads), 0);
    for (std::size_t i = 0; i < 4; ++i) expect_listed(i, true);
    expect_listed(4, false);
    EXPECT_EQ(reads[5].status, 0);
    EXPECT_EQ(reads[5].size, bytes[5].size()) << "its size, from its open";
    EXPECT_FALSE(reads[5].hashed);
    EXPECT_EQ(reads[5].private_fd, -1) << "nothing of a file of another size is kept";
    EXPECT_NE(reads[6].status, 0);
    EXPECT_EQ(reads[6].private_fd, -1);
}

TEST_F(DosCheckReads, AFileThatGrowsWhileItIsReadIsNotTheListed) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        reset();
        want("GROWS.DAT", noise(3u << 20), -1, keep);
        growing = host("kit/GROWS.DAT");
        // Both ways of reading are hooked, as a kept file may go through the kernel's copy and one
        // not kept through read. Whichever comes first makes the file grow.
        host_calls.copy_file_range = growing_copy;
        host_calls.read = growing_read;
        ASSERT_EQ(dos_check_reads(&reads), 0);
        host_calls_restore();
        EXPECT_EQ(reads[0].status, 0);
        // The file was listed at 3145728 bytes and 3145729 are counted. Reading one byte past the
        // listed size is enough to tell that the file is another one, however much it grew.
        EXPECT_EQ(reads[0].size, bytes[0].size() + 1) << "one byte more than listed is read";
        EXPECT_FALSE(reads[0].hashed);
        EXPECT_EQ(reads[0].private_fd, -1);
    }
}

TEST_F(DosCheckReads, WhereNoPrivateCopyCanBeMadeOrFilledTheFileIsStillHashed) {
    struct Case {
        const char* what;
        void (*fault)();
        // Whether a private copy is still expected under the fault. The digest is expected in each
        // case, from the file itself if need be.
        bool keeps;
    } cases[] = {
        {"the kernel cannot copy between the two", [] { host_calls.copy_file_range = refused_copy; }, true},
        {"the private copy cannot be mapped", [] { host_calls.mmap = no_map; }, true},
        {"no private file can be made", [] { host_calls.openat = no_tmpfile; }, false},
        {"the private copy's disk is full",
         [] {
             // Both the kernel's copy and the plain write report a full disk; with only the first
             // one failing, the copy could still be filled by the second.
             host_calls.copy_file_range = full_copy;
             host_calls.write = full_write;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset();
        want("ARCH.DAT", noise((1u << 20) + 3));
        want("SMALL.TXT", "small");
        c.fault();
        ASSERT_EQ(dos_check_reads(&reads), 0);
        host_calls_restore();
        expect_listed(0, c.keeps);
        expect_listed(1, c.keeps);
    }
}

TEST_F(DosCheckReads, AReadErrorIsThatFilesAlone) {
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "not kept");
        reset();
        want("BAD.DAT", noise(3u << 20), -1, keep);
        want("GOOD.DAT", noise(1u << 20, 2));
        want("GOOD.EXE", noise(1u << 20, 3), -1, false);
        // BAD.DAT's reading fails, in the kernel and by read.
        host_calls.copy_file_range = [](int in, off64_t* a, int out, off64_t* b, size_t n, unsigned f) -> ssize_t {
            if (is_bad(in)) {
                errno = EIO;
                return -1;
            }
            return ::copy_file_range(in, a, out, b, n, f);
        };
        // The same failure on the read side, so that BAD.DAT cannot be rescued by falling back
        // from the kernel's copy, and so that the pass in which it is not kept fails too.
        host_calls.read = [](int fd, void* buf, size_t n) -> ssize_t {
            if (is_bad(fd)) {
                errno = EIO;
                return -1;
            }
            return ::read(fd, buf, n);
        };
        ASSERT_EQ(dos_check_reads(&reads), 0);
        host_calls_restore();
        EXPECT_NE(reads[0].status, 0);
        EXPECT_FALSE(reads[0].hashed);
        EXPECT_EQ(reads[0].private_fd, -1);
        expect_listed(1, true);
        expect_listed(2, false);
    }
}

TEST_F(DosCheckReads, ASignalStopsItAllAndNothingIsKept) {
    for (int i = 0; i < 4; ++i) want("F" + std::to_string(i) + ".DAT", noise(2u << 20, i + 1));
    // Without the handlers the SIGTERM raised below would end the test program; with them it is
    // only noted as pending.
    host_install_signal_handlers();
    host_calls.copy_file_range = [](int in, off64_t* a, int out, off64_t* b, size_t n, unsigned f) -> ssize_t {
        static int calls = 0;
        // The third call falls in the middle of the work. The copy it interrupts still goes
        // through, so the stop has to come from the pending signal and not from a failed call.
        if (++calls == 3) raise(SIGTERM);
        return ::copy_file_range(in, a, out, b, n, f);
    };
    EXPECT_EQ(dos_check_reads(&reads), -1);
    host_calls_restore();
    // A signal left pending would stop the work of whatever runs after this in the same process.
    host_clear_pending_signal();
    EXPECT_EQ(dos_errno, DOS_EINVFNC);
    for (const DosCheckRead& r : reads) {
        // Files finished before the signal are reported as stopped too, with their descriptors
        // closed, so a caller cannot take up half a diskette.
        EXPECT_EQ(r.status, DOS_EINVFNC) << r.path;
        EXPECT_FALSE(r.hashed) << r.path;
        EXPECT_EQ(r.private_fd, -1) << r.path;
    }
}
