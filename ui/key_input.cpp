// Key input of the window layer: the BIOS key word through the keyboard of
// term/, with the idle hook (the clock) running while it waits. A
// signal that arrives during the wait ends the run in order.
#include "run/shutdown.h"
#include "term/keyboard.h"
#include "ui/window.h"

void (*key_idle_hook)() = nullptr;

uint16_t get_key() {
    uint16_t key = kbd_wait_key(key_idle_hook);
    if (key == 0) fatal_exit();  // a signal is pending
    return key;
}

int wait_key() {
    kbd_flush();
    return get_key() & 0xFF;
}
