// Test support: the manifests several scenario tests share.
#include "tests/support/scenario_kits.h"

#include "tests/support/run_program.h"

// Supplies kit manifests, either read from the examples or held here as fixed text. The sample
// manifest is read at each call and its payload paths made absolute, so a kit can be built from it
// in another folder. The fixed ones keep relative payload/ paths, which the test has to fill
// before it builds.
std::string sample_kit_manifest() {
    std::string manifest = read_host_file(std::string(TEST_SOURCE_DIR) + "/examples/zelvo/kit.manifest");
    std::string payload = std::string(TEST_SOURCE_DIR) + "/examples/zelvo/payload/";
    // The 9 characters replaced include the space before payload/. The new path has a slash there,
    // as in " /src/examples/zelvo/payload/", so the next search from the start passes over it and
    // the loop ends.
    for (std::size_t at; (at = manifest.find(" payload/")) != std::string::npos;)
        manifest.replace(at, 9, " " + payload);
    return manifest;
}

// The header declares the same bound of 8, so another name means changing both.
const char* const kComponentFiles[8] = {"ZELVO.COM", "ZELVO.OVL", "ZELVO._62", "ZELVO.622",
                                        "LOGOTIP.PCX", "ZELVO.INS", "ZELVO.MEM", "ZELVO.ME!"};

// Raw text: the backslashes around ZELVO and after distribution reach the manifest as they stand.
const char* const kSmallKitManifest = R"(distribution \
payload ZELVO.EXE file payload/ZELVO.EXE
control ZELVO.###
    title        Проверочный комплект
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    version      1
)";

const char* const kNetworkKitManifest = R"(distribution \
payload TOP.DAT folder payload/top
payload DATA.LET folder payload/data
payload BUF.LET folder payload/buf
payload SERVER.ID file payload/SERVER.ID
control N.###
    title    Сеть
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     top.dat replace
    file     server.id keep
    dir      DATA\ id 2 parent 1
    file     data.let replace
    dir      BUF\ id 3 parent 1
    file     buf.let replace
    server-file SERVER.ID
    version  1
)";

const char* const kPayrollKitManifest = R"(distribution \
payload ZARP.DAT folder payload/upd
control Z.###
    title    Зарплата
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55z.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     zarp.dat replace
    version  2
)";

// keep.let is listed after base.dat because it has to find what base.dat made.
const char* const kProgramsKitManifest = R"(distribution \
payload BASE.DAT file payload/BASE.DAT
payload KEEP.LET file payload/KEEP.LET
control ZELVO.###
    title        Программы комплекта
    kb-fresh     100
    kb-update    80
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    disk1        ZELVO.###
    dir          \ZELVO\ id 1
    file         base.dat replace
    file         keep.let keep
    version      1
)";
