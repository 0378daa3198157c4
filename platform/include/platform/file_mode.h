// The mode a newly created file gets, as open(2) with O_CREAT would give it: the requested
// mode minus the process's umask. The umask is read without changing it (umask(2) changes
// it for every thread of the process, if only for a moment).
#pragma once

#include <sys/types.h>

namespace platform {

mode_t CurrentUmask();
mode_t CreationMode(mode_t requested);

}  // namespace platform
