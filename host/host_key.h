// The host's own secret: 32 random bytes in host.key of the host's state
// folder (host/state_dir.h), mode 0600, made on first use, so that only
// this host can seal what it writes onto a drive others may write too (the
// journal's lines, dos/journal/). The key is made race-free: written whole
// under a name of its own, then renamed to host.key where no file of that
// name is (RENAME_NOREPLACE), so that a second run making one at the same
// moment cannot replace it; that run reads the first one's. A key file that is no regular file of 32 bytes, belongs to
// another user, or that others may read is refused, never replaced.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t host_key_size = 32;
inline constexpr char kHostKeyName[] = "host.key";

// The key (read once a run, then kept), made when there is none yet. False
// with *error saying why (a state folder that cannot be had, a key file
// refused, no random bytes: the crypto library missing).
bool host_key(unsigned char out[host_key_size], std::string* error);

// This host's id: 16 lower-case hex digits, the first 8 bytes of the MAC
// of "ZELVO-HOST-ID" under the key. Not secret, and telling nothing of the
// key: what this host seals on a shared drive carries it, so that another
// host can say whose it is without being able to check it. False with
// *error as host_key.
constexpr std::size_t host_id_size = 16;
bool host_id(std::string* id, std::string* error);

// Forgets the key read, so that the next call reads it anew (tests that
// change the state folder).
void host_key_forget();
