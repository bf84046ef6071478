// Marks a name of the core library that hosts bind by name: C linkage, visible outside the
// library. Everything without it stays hidden.
#pragma once

#ifdef __cplusplus
#define QARN_API extern "C" __attribute__((visibility("default")))
#else
#define QARN_API extern __attribute__((visibility("default")))
#endif
