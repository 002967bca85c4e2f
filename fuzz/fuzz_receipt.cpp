// libFuzzer harness of the receipt as verify, repair and uninstall read
// it back from a drive: any text through the reader. A refused text names
// a line within it (or says it is empty); an accepted one keeps every
// rule (nothing named outside its root but the drive's component files
// and the two system files), and its text, written back, reads back to
// the same receipt. Any crash, sanitizer report or broken invariant is a
// finding.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/receipt.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

bool named_only_where_it_may(const Receipt& r) {
    for (const ReceiptFile& f : r.files) {
        bool inside = receipt_path_below(f.path, r.root);
        bool component = f.path.size() > 3 && f.path.compare(0, 3, r.root, 0, 3) == 0 &&
                         f.path.find('\\', 3) == std::string::npos && receipt_component_name(f.path.substr(3));
        if (!inside && !component) return false;
        if (f.path.find("\\..") != std::string::npos || f.path.find("\\.\\") != std::string::npos) return false;
    }
    for (const ReceiptLine& l : r.lines)
        if (l.file != "C:\\CONFIG.SYS" && l.file != "C:\\AUTOEXEC.BAT") return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Receipt r;
    std::string why;
    if (receipt_parse(text, &r, &why) != 0) {
        check(!why.empty() && why.size() < 4096);
        return 0;
    }
    check(named_only_where_it_may(r));
    std::string again = receipt_text(r);
    Receipt back;
    check(receipt_parse(again, &back, &why) == 0);
    check(receipt_text(back) == again);
    return 0;
}
