#pragma once
// Preparation of a freshly forked child before it execs another program.

// Closes every descriptor above 2 except `keep` (pass -1 to keep none; a kept
// descriptor should be close-on-exec so that the exec still closes it) and
// restores the default disposition of SIGCHLD, which the launcher ignores but
// the started program must not inherit: an ignored SIGCHLD makes its own
// waitpid and system calls fail with ECHILD. Only async-signal-safe calls, so
// it may run between fork and exec in a threaded process.
void prepareChildForExec(int keep);
