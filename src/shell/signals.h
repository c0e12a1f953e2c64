#pragma once

// SIGBUS and SIGSEGV jump back to the armed recovery point; SIGTERM asks the event loop for an
// orderly quit through a self-pipe; SIGPIPE is ignored (a waiting client may vanish).
void install_signal_handlers(int listening_fd);
void trap_sig(int sig);
void trap_sigterm(int sig);
