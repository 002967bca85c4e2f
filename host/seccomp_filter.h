// The system-call filter a kit's program runs under in the sandbox, built
// with libseccomp (libseccomp.so.2, loaded when the first program is to
// start, so that a run without programs maps nothing of it) and handed to
// bubblewrap, which loads it just before the program starts. It refuses
// with EPERM what a program that only unpacks files never needs and
// what reaches past its sandbox: the keyrings, tracing and reading other
// processes, performance counters, BPF, userfaultfd, io_uring, new
// namespaces (unshare, setns, a clone with namespace flags), mounts, new
// kernels and kernel modules. clone3 is refused with ENOSYS, as a kernel
// without it would: its flags lie in memory the filter cannot read, and
// the C library then uses clone. The 32-bit system-call tables (i386 and
// x32 on x86-64) get the same rules, so a 32-bit program is no way round.
#pragma once

#include <string>

// A fresh descriptor (close-on-exec, read from its start) holding the
// filter as bubblewrap's --seccomp reads it; the filter is built once a
// run. -1 with *why (one line) when it cannot be had: libseccomp missing,
// say.
int seccomp_filter_fd(std::string* why);
