// The run's one state record and its initial values.
#include "run/install_state.h"

#include <cstring>

InstallState install_state;

void install_state_reset() {
    std::memset(&install_state, 0, sizeof install_state);
    install_state.target_letter = 'C';
    install_state.target_drive = 2;
    install_state.save_letter = 'C';
    install_state.save_drive = 0;
}
