// The commands of kmv210-cli, dispatched from one table: each opens a
// session, does its exchange with the camera and returns the exit status
// (0 done, 1 the camera or the port failed; an interrupt ends cleanly).
//
// Threads: the main thread.
#pragma once

#include "cli/CliOptions.h"
#include "serial/SerialDeviceList.h"

#include <string>

class CCliSession;

// Runs opts.command; the exit status.
int RunCliCommand(const CCliOptions& opts, int nSignalFd);

// snap (CliSnap.cpp).
int RunSnap(CCliSession& session);
// snap --fast (CliFast.cpp): the camera raised from --baud to 115200 and the
// port reopened there, its answer checked; and set back at the end. The exit
// status (0 done).
int RaiseLineSpeed(CCliSession& session);
int RestoreLineSpeed(CCliSession& session);

// snap --size and --compress: the settings given, before the first picture;
// the exit status (0 when there was nothing to set).
int ApplySnapSettings(CCliSession& session);

// list and detect (CliFind.cpp): no session, no port of their own.
int RunList(const CCliOptions& opts, const CSerialDeviceRoots& roots);
// detect ends within one probe's wait when a signal is waiting on nSignalFd.
int RunDetect(const CCliOptions& opts, const CSerialDeviceRoots& roots, int nSignalFd = -1);
