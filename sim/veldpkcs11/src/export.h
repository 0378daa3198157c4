// Marks the functions the module exports; everything else stays hidden.
#pragma once

#define VELDSIM_EXPORT extern "C" __attribute__((visibility("default")))
