#pragma once

// SIGSEGV, SIGBUS, SIGFPE and SIGILL jump back to the armed recovery point; SIGABRT writes the
// backups and ends; SIGPIPE (a waiting client may vanish), SIGVTALRM, SIGPROF and SIGIO are
// ignored; every other signal that ends a process by default (SIGTERM, SIGHUP, SIGUSR1, the
// real-time signals ...) asks the event loop for an orderly quit through a self-pipe.
void install_signal_handlers(int listening_fd);
void trap_sig(int sig);
void trap_sigterm(int sig);
void trap_sigabrt(int sig);
