// kitdump --check reads every archive to its end: a flipped byte inside a
// compressed entry and a cut archive are named with diskette, file and
// entry; self-extractors are read through their archive part, and a host
// program without one passes.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <string>
#include <vector>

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
        {"plain text: no archive to read", "no archive at all\r\n", ""},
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

TEST_F(KitArchives, AnEntryThatWouldLandOutsideItsDirectoryIsNamed) {
    for (const char* name : {"../EVIL.TXT", "/ETC/EVIL.TXT", "C:/EVIL.TXT", "SUB/../../EVIL.TXT"}) {
        std::string path = dir + "/evil.zip";
        archive* a = archive_write_new();
        archive_write_set_format_zip(a);
        ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name);
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, 2);
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK);
        archive_write_data(a, "hi", 2);
        archive_entry_free(e);
        archive_write_close(a);
        archive_write_free(a);
        std::string fault = check_archive_file(path);
        EXPECT_NE(fault.find("outside the directory"), std::string::npos) << name << ": " << fault;
    }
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
