// The report of --verify (verify.h): every file of the receipt looked at
// (missing, size, digest, attributes), every directory it made and every
// line of CONFIG.SYS and AUTOEXEC.BAT it set, in the receipt's order.
#include "driver/verify.h"

#include <string>
#include <vector>

#include "dos/dos.h"
#include "driver/receipt_use.h"
#include "host/host_files.h"
#include "host/host_output.h"
#include "run/host_options.h"
#include "run/outcome.h"
#include "run/support_log.h"
#include "text/json_text.h"

namespace {

struct Difference {
    std::string path;  // UTF-8
    std::vector<std::string> what;
    std::string line;  // for "line": the line the installation set
};

std::vector<Difference> differences(const Receipt& r) {
    std::vector<Difference> found;
    for (const ReceiptFile& f : r.files) {
        std::vector<std::string> what = receipt_file_differences(f);
        // A marker of the installer's own that an update removes (FIRST.INS,
        // also by a workstation's update over its server's root) is no
        // difference when it is gone.
        if (f.origin == ReceiptOrigin::installer && what == std::vector<std::string>{"missing"}) continue;
        // What cannot be read is not as installed, as far as anyone can tell.
        for (std::string& w : what)
            if (w == "unreadable") w = "digest";
        if (!what.empty()) found.push_back({receipt_shown(f.path), what, ""});
    }
    for (const std::string& d : r.dirs)
        if (!receipt_dir_there(d)) found.push_back({receipt_shown(d), {"missing"}, ""});
    for (const ReceiptLine& l : r.lines)
        if (!receipt_line_there(l)) found.push_back({receipt_shown(l.file), {"line"}, receipt_shown(l.new_line)});
    return found;
}

std::string text_report(const std::vector<Difference>& found) {
    std::string s;
    for (const Difference& d : found)
        for (const std::string& w : d.what) s += w + " " + d.path + (d.line.empty() ? "" : " " + d.line) + "\n";
    return s;
}

std::string receipt_json(const FoundReceipt* f) {
    if (f == nullptr) return "null";
    const Receipt& r = f->receipt;
    return "{\"path\": " + json_quoted(receipt_shown(f->dos_path)) +
           ", \"confirmed\": " + (f->trust == ReceiptTrust::confirmed ? "true" : "false") +
           ", \"product\": " + json_quoted(receipt_shown(r.product)) + ", \"kit\": " + json_quoted(receipt_shown(r.kit_name)) +
           ", \"kit_sha256\": " + json_quoted(receipt_hex(r.kit_sha256.data(), 32)) +
           ", \"installed_at\": " + json_quoted(r.installed_at) + ", \"installed_by\": " +
           json_quoted(receipt_shown(r.installed_by)) + ", \"root\": " + json_quoted(receipt_shown(r.root)) +
           ", \"station\": " + json_quoted(r.station) + "}";
}

std::string json_report(const FoundReceipt* f, const std::vector<Difference>& found, int status) {
    std::string s = "{\n  \"receipt\": " + receipt_json(f) + ",\n  \"differences\": [";
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Difference& d = found[i];
        s += std::string(i ? "," : "") + "\n    {\"path\": " + json_quoted(d.path) + ", \"what\": [";
        for (std::size_t k = 0; k < d.what.size(); ++k) s += (k ? ", " : "") + json_quoted(d.what[k]);
        s += "]" + (d.line.empty() ? std::string() : ", \"line\": " + json_quoted(d.line)) + "}";
    }
    s += found.empty() ? "],\n" : "\n  ],\n";
    return s + "  \"status\": " + std::to_string(status) + "\n}\n";
}

// The report is what was asked for: lost on its way, it is a failure.
int report(const FoundReceipt* f, const std::vector<Difference>& found, int status) {
    std::string text = host_options.plan_json ? json_report(f, found, status) : text_report(found);
    if (int lost = host_output_write_and_close(1, text)) {
        host_error_line(host_output_line(lost));
        return EXIT_OUTPUT;
    }
    return status;
}

}  // namespace

int run_verify() {
    std::string root = receipt_use_root();
    if (root.empty()) return EXIT_HOST_OPTION;
    if (int status = receipt_use_journals()) return report(nullptr, {}, status);
    FoundReceipt found;
    if (int status = receipt_use_find(root, &found)) return report(nullptr, {}, status);
    std::vector<Difference> found_differences = differences(found.receipt);
    support_log_line("verify " + receipt_shown(found.dos_path) + ": " + std::to_string(found_differences.size()) +
                     (found_differences.size() == 1 ? " path differs" : " paths differ"));
    for (const Difference& d : found_differences)
        for (const std::string& w : d.what) support_log_line("  " + w + " " + d.path + (d.line.empty() ? "" : " " + d.line));
    return report(&found, found_differences, found_differences.empty() ? 0 : EXIT_DIFFERS);
}
