/* The terminal library's C interface. */
#ifndef VORLEN_H
#define VORLEN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every call. */
#define VORLEN_SUCCESS 0
#define VORLEN_OUT_OF_MEMORY (-1)
#define VORLEN_INVALID_VALUE (-2)

#ifdef __cplusplus
}
#endif

#include "vorlen/simd.h"

#endif /* VORLEN_H */
