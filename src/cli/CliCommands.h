// The commands of kmv210-cli, dispatched from one table: each opens a
// session, does its exchange with the camera and returns the exit status
// (0 done, 1 the camera or the port failed; an interrupt ends cleanly).
//
// Threads: the main thread.
#pragma once

#include "CliOptions.h"

class CCliSession;

// Runs opts.command; the exit status.
int RunCliCommand(const CCliOptions& opts, int nSignalFd);

// snap (CliSnap.cpp).
int RunSnap(CCliSession& session);
