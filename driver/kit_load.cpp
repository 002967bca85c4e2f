// The control file into install_state.control, its faults through the
// message scheme.
#include "driver/kit_load.h"

#include <cstdlib>

#include "files/kit_checks.h"
#include "kit/control_file.h"
#include "messages/report_error.h"
#include "run/install_state.h"

void load_control_file(const char* name, uint32_t size) {
    char* text = nullptr;
    if (uint16_t code = load_kit_text(name, size, CONTROL_FILE_LIMIT, &text)) {
        kit_checks_failed();
        report_fatal(code, plain);
    }
    int result = parse_control_text(text, &install_state.control);
    std::free(text);
    if (result != 0) report_fatal(0x107, plain);
}
