#pragma once

// SIGSEGV, SIGBUS, SIGFPE and SIGILL jump back to the armed recovery point; SIGTERM, SIGHUP,
// SIGINT and SIGQUIT ask the event loop for an orderly quit through a self-pipe; SIGABRT writes
// the backups and ends; SIGPIPE is ignored (a waiting client may vanish).
void install_signal_handlers(int listening_fd);
void trap_sig(int sig);
void trap_sigterm(int sig);
void trap_sigabrt(int sig);
