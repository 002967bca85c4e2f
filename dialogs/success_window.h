// The closing message of a completed installation, in the title-screen
// window; the tune before it and the reminder screen after it are the
// completion steps'.
#pragma once

// Shows the message, waits for any key of the answer source (typed-ahead
// keys dropped; from an answer file none) and wipes the box away.
void success_window();
