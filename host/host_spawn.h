// The host's own way of starting a program, behind HostCalls::spawn.
#pragma once

#include "host/host_calls.h"

pid_t host_spawn(const HostSpawn* request);
