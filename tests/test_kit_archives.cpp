// kitdump --check reads every archive to its end, as the installer reads
// it: a flipped byte inside a compressed entry, a cut archive and every
// entry the installer refuses are named with diskette, file and entry;
// self-extractors are read through their archive part, and a host program
// without one passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_bombs.h"
#include "tests/support/archive_cases.h"
#include "tests/support/archive_yields.h"
#include "tests/support/run_program.h"
#include "tools/kit_archives.h"
#include "tools/kit_zip.h"

namespace fs = std::filesystem;

namespace {

// Text that deflates, but not to nothing, so a flipped byte lands inside
// compressed data.
std::string payload_text(int lines) {
    std::string s;
    for (int i = 0; i < lines; ++i) s += "line " + std::to_string(i * 7919 % 1000) + " of the forms\r\n";
    return s;
}

// A Unix "ar" archive of one member.
std::string ar_archive(const std::string& name, const std::string& data) {
    char header[61];
    std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", (name + "/").c_str(), "0", "0", "0", "644",
                  data.size());
    return "!<arch>\n" + std::string(header, 60) + data + (data.size() % 2 ? "\n" : "");
}

// Offset of the first entry's data in a ZIP file, from its local header.
std::size_t first_data_offset(const std::string& zip) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(zip[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(zip[at + 1])) << 8;
    };
    return 30 + u16(26) + u16(28);
}

class KitArchives : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        dir = make_temp_dir("kitarc");
        ASSERT_FALSE(dir.empty());
        fs::create_directories(dir + "/src/SUB");
        write_host_file(dir + "/src/PLAT.FRM", payload_text(200));
        write_host_file(dir + "/src/SUB/SCHET.FRM", payload_text(50));
        std::string error;
        ASSERT_EQ(zip_folder(dir + "/src", dir + "/good.zip", &error), 0) << error;
        zip = read_host_file(dir + "/good.zip");
    }
    void TearDown() override { remove_tree_host(dir); }

    std::string write(const std::string& name, const std::string& data) {
        write_host_file(dir + "/" + name, data);
        return dir + "/" + name;
    }
    std::string zip;
};

TEST_F(KitArchives, EachKindOfFileIsJudgedAsTheUnpackingWillMeetIt) {
    std::string flipped = zip;
    flipped[first_data_offset(zip) + 40] ^= 0x20;
    std::string elf = read_host_file("/bin/true");

    struct Case {
        const char* what;
        std::string data;
        const char* fault;  // a part of the line; "" when sound
    } cases[] = {
        {"a sound archive", zip, ""},
        {"a flipped byte in the first entry's compressed data", flipped, "entry PLAT.FRM: "},
        {"cut inside its first entry", zip.substr(0, zip.size() / 2), "entry PLAT.FRM: "},
        {"its last bytes cut (the central directory's end)", zip.substr(0, zip.size() - 12), "central directory"},
        {"a DOS self-extractor: a stub in front", "MZ" + std::string(600, '\x90') + zip, ""},
        {"a damaged DOS self-extractor", "MZ" + std::string(600, '\x90') + flipped, "entry PLAT.FRM: "},
        {"a host program with its archive appended", elf + zip, ""},
        {"a host program with a damaged archive appended", elf + flipped, "entry PLAT.FRM: "},
        {"a host program without archive", elf, ""},
        {"a script", "#!/bin/sh\nexit 0\n", ""},
        // The installer refuses what is neither: 0x007.
        {"plain text: no archive to read", "no archive at all\r\n", "neither an archive nor a program"},
        // libarchive reads it, the installer's reader does not.
        {"a Unix ar archive", ar_archive("A.TXT", "some text\n"), "of a kind the installer does not unpack"},
        {"an empty file", "", "neither an archive nor a program"},
    };
    for (const Case& c : cases) {
        std::string fault = check_archive_file(write("case.dat", c.data));
        if (*c.fault == '\0')
            EXPECT_EQ(fault, "") << c.what;
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
    }
}

// libarchive leaves its error text null for some faults: a cut at any
// byte is named, never a crash.
TEST_F(KitArchives, AnArchiveCutAtAnyByteIsNamedWithoutACrash) {
    for (std::size_t n = 1; n < zip.size(); ++n) {
        std::string fault = check_archive_file(write("cut.dat", zip.substr(0, n)));
        EXPECT_FALSE(fault.empty() && n > 4) << "cut to " << n << " bytes";
    }
}

// The installer's extractor is tested with the same table: each archive
// it refuses is named here, with the same reason and the entry.
TEST_F(KitArchives, EveryArchiveTheInstallerRefusesIsNamed) {
    for (const ArchiveRefusal& c : archive_refusals()) {
        std::string why;
        ASSERT_EQ(write_refusal(c, dir + "/pack.dat", "PACK.EXE", &why), 0) << why;
        std::string fault = check_archive_file(dir + "/pack.dat", KitArchiveUse{true});
        EXPECT_NE(fault.find(c.why), std::string::npos) << c.label << ": " << fault;
        if (c.only_when_replacing) {
            EXPECT_EQ(check_archive_file(dir + "/pack.dat", KitArchiveUse{false}), "") << c.label;
        }
    }
    // Names marked UTF-8 (Python's zipfile) are read as UTF-8.
    std::string why;
    ASSERT_EQ(write_python_zip(dir + "/py.dat", {file_item("отчет.txt", "x"), file_item("Счета/итог.txt", "y")},
                               "deflate", &why), 0) << why;
    EXPECT_EQ(check_archive_file(dir + "/py.dat"), "");
}

// The installer's extractor is tested with the same table: an archive
// that yields less than it declares is named damaged, with the
// difference; the kit check once called such a kit consistent.
TEST_F(KitArchives, AnArchiveThatYieldsLessThanItDeclaresIsNamedDamaged) {
    for (const ArchiveYield& c : archive_yields(dir)) {
        std::string fault = check_archive_file(write("yield.dat", c.bytes));
        EXPECT_EQ(fault, *c.why ? std::string("damaged: ") + c.why : "") << c.label;
    }
}

// With no drive to weigh them against, an archive's files are weighed
// against what the kit says a fresh installation needs, and an entry is
// read no further than the size it declares.
TEST_F(KitArchives, ABombIsNamedWithoutReadingIt) {
    std::string why, path = dir + "/bomb.dat";
    KitArchiveUse use{true, 2000 * 1024, "the 2000 KB the kit needs for a fresh installation"};
    ASSERT_EQ(write_zip_bomb(path, "bzip2", "BIG.DAT", 10000000000ULL, 1000, &why), 0) << why;
    EXPECT_EQ(check_archive_file(path, use), "entry BIG.DAT outgrows the 1000 bytes it declares");
    ASSERT_EQ(write_lha_bomb(path, "BIG.DAT", 16 << 20, 1000, &why), 0) << why;
    EXPECT_EQ(check_archive_file(path, use), "entry BIG.DAT outgrows the 1000 bytes it declares");
    ASSERT_EQ(write_zip_bomb(path, "deflate", "BIG.DAT", 1 << 20, 4000000000ULL, &why), 0) << why;
    EXPECT_EQ(check_archive_file(path, use),
              "its files declare 4000000000 bytes up to entry BIG.DAT, more than the 2000 KB the kit needs for a "
              "fresh installation");
    ASSERT_EQ(write_tar_bomb(path, "bzip2", "BIG.DAT", 10000000000ULL, &why), 0) << why;
    EXPECT_NE(check_archive_file(path, use).find("its files declare 10000000000 bytes"), std::string::npos);
    // The same within its bounds is sound.
    ASSERT_EQ(write_zip_bomb(path, "deflate", "FAIR.DAT", 1 << 20, 1 << 20, &why), 0) << why;
    EXPECT_EQ(check_archive_file(path, use), "");
}

TEST(KitArchiveNames, TheInstallersOwnRuleSaysWhatIsUnpacked) {
    EXPECT_TRUE(kit_entry_is_archive("base.dat"));
    EXPECT_TRUE(kit_entry_is_archive("forms.let"));
    EXPECT_TRUE(kit_entry_is_archive("data1.exe"));  // "dat" anywhere
    EXPECT_FALSE(kit_entry_is_archive("BASE.DAT"));  // lower case only: copied as a plain file
    EXPECT_FALSE(kit_entry_is_archive("zelvo.exe"));
}

// The sample kit with one archive damaged inside and another cut: both
// named with diskette, file and entry, status 1; untouched, consistent.
TEST_F(KitArchives, KitdumpCheckNamesEveryDamagedArchiveOfAKit) {
    std::string manifest = std::string(TEST_SOURCE_DIR) + "/examples/zelvo/kit.manifest";
    ProgramResult made = run_program(mkkit_binary(), {manifest, dir + "/kit"});
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramResult sound = run_program(kitdump_binary(), {"--check", dir + "/kit"});
    EXPECT_EQ(sound.status, 0) << sound.out;
    EXPECT_NE(sound.out.find("consistent"), std::string::npos);
    EXPECT_NE(sound.out.find(" archives read"), std::string::npos) << sound.out;

    // Whichever diskettes the two archives lie on.
    auto diskette_of = [&](const std::string& name) {
        for (int n = 1; fs::is_directory(dir + "/kit/DISK" + std::to_string(n)); ++n)
            if (fs::exists(dir + "/kit/DISK" + std::to_string(n) + "/" + name)) return n;
        return 0;
    };
    int base_disk = diskette_of("BASE.DAT"), forms_disk = diskette_of("FORMS.LET");
    ASSERT_TRUE(base_disk > 0 && forms_disk > 0);
    std::string base_path = dir + "/kit/DISK" + std::to_string(base_disk) + "/BASE.DAT";
    std::string forms_path = dir + "/kit/DISK" + std::to_string(forms_disk) + "/FORMS.LET";
    std::string base = read_host_file(base_path);
    base[first_data_offset(base) + 20] ^= 0x01;
    write_host_file(base_path, base);
    std::string forms = read_host_file(forms_path);
    write_host_file(forms_path, forms.substr(0, forms.size() - 40));

    ProgramResult r = run_program(kitdump_binary(), {"--check", dir + "/kit"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("DISK" + std::to_string(base_disk) + " \\BASE.DAT: entry "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DISK" + std::to_string(forms_disk) + " \\FORMS.LET: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(ZELVO.### entry "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("consistent"), std::string::npos);
}

}  // namespace
