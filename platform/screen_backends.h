// The two screen backends and the seam screen_open uses to make one of them
// the active one. Private to platform/; the rest of the program sees only
// screen.h.
#pragma once

#include "platform/screen.h"

extern const ScreenBackend screen_terminal_backend;  // screen_terminal.cpp
extern const ScreenBackend screen_headless_backend;  // screen_headless.cpp

// Makes `backend` (already opened, or null) the one screen_backend returns
// and screen_close closes.
void screen_set_backend(const ScreenBackend* backend);
