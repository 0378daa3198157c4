// The dialog helper that this process started, found by its parent and name.
#pragma once

#include <sys/types.h>

// The pid of a running VelstorDialog whose parent is this process; 0 when there is none.
pid_t HelperChild();
// Waits up to `seconds` for one to run; 0 when none came.
pid_t WaitForHelperChild(int seconds);
