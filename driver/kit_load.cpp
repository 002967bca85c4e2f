// The control file into install_state.control, its faults through the
// message scheme; its name and SHA-256 into the run's notes.
#include "driver/kit_load.h"

#include <cstdlib>

#include "files/kit_checks.h"
#include "kit/control_file.h"
#include "kit/scramble.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "run/run_notes.h"

void load_control_file(const char* name, uint32_t size) {
    char* text = nullptr;
    if (uint16_t code = load_kit_text(name, size, CONTROL_FILE_LIMIT, &text)) {
        kit_checks_failed();
        report_fatal(code, plain);
    }
    // The kit's identity for the receipt: the file's bytes as they are on
    // the diskette, scrambled (hashed when the receipt needs them, so that
    // a run loads no crypto library for them before its first question).
    run_notes.kit_name = name;
    run_notes.kit_bytes.assign(text, size);
    scramble_bytes(run_notes.kit_bytes.data(), run_notes.kit_bytes.size());
    int result = parse_control_text(text, &install_state.control);
    std::free(text);
    if (result != 0) report_fatal(0x107, plain);
}
