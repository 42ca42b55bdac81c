/* The terminal library's C interface. */
#ifndef VORLEN_H
#define VORLEN_H

#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes of every call. */
#define VORLEN_SUCCESS 0
#define VORLEN_OUT_OF_MEMORY (-1)
#define VORLEN_INVALID_VALUE (-2)
#define VORLEN_OUT_OF_SPACE (-3)
#define VORLEN_NO_VALUE (-4)

/* One of the result codes above. */
typedef int32_t VorlenResult;

#ifdef __cplusplus
}
#endif

#include "vorlen/clipboard.h"
#include "vorlen/effects.h"
#include "vorlen/formatter.h"
#include "vorlen/grid.h"
#include "vorlen/key.h"
#include "vorlen/mouse.h"
#include "vorlen/render.h"
#include "vorlen/search.h"
#include "vorlen/selection_gesture.h"
#include "vorlen/simd.h"
#include "vorlen/sys.h"
#include "vorlen/terminal.h"
#include "vorlen/terminal_options.h"

#endif /* VORLEN_H */
