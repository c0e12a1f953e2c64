/*
 * Hands the command line to nuvk_main and returns its status.
 */
#include "shell/startup.h"

int main(int argc, char** argv) { return nuvk_main(argc, argv); }
