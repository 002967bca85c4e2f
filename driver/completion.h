// The completion steps after the install loop: the network mark in the
// product table, the server file, the clean-up list, "first.ins", the
// component files, the configuration lines, the tune, the success window,
// and after the teardown the reminder screen and the normal end. The file
// and configuration work is files/'s, the tune's notes ui/tunes.cpp's; the
// teardown is run/shutdown.h's.
#pragma once

// The last step of the run; ends the program with exit status 0.
[[noreturn]] void run_completion();
