// report_error, for now without its box: it writes the log entry of a
// report and ends the run for fatal codes. The message box replaces it.
#include "messages/report_error.h"

#include "driver/install_state.h"
#include "driver/shutdown.h"
#include "platform/dos.h"

void report_error(uint16_t code, int prompt, int mode) {
    if (mode == silent) return;
    int category = code >> 8;
    if (category > 2) prompt = exit_any_key;
    if (prompt == continue_any_key) return;
    if (code < 0x100) dos_printf("%s\n", install_state.detail_line);
    dos_printf("Error! Type=%4x, Errno=%d\n", code, dos_errno);
    if (prompt == exit_any_key) fatal_exit();
}

void alert_beep() {}
void reject_beep() {}
