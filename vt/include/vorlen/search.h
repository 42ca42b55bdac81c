/* Incremental scrollback search of a terminal.
 *
 * Calling order: create a search once per terminal, set the needle, feed;
 * then tick while the status is WORKING, feed when it is NEEDS_FEED and stop
 * at DONE. After writing to the terminal, resizing it or scrolling its
 * viewport, feed again. A search may outlive its terminal: freeing the
 * terminal detaches it, after which feed, tick and the needle and select
 * options give VORLEN_INVALID_VALUE; the getters report what the search
 * holds and vorlen_search_free still works. */
#ifndef VORLEN_SEARCH_H
#define VORLEN_SEARCH_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "vorlen/allocator.h"
#include "vorlen/effects.h"
#include "vorlen/grid.h"
#include "vorlen/terminal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorlenSearchImpl* VorlenSearch;

/* The caller's array for the match getters; count is written by the
 * library. */
typedef struct VorlenSearchMatches {
  VorlenSelection* array;
  size_t capacity;
  size_t count;
} VorlenSearchMatches;

/* Options of vorlen_search_set. */
typedef enum VorlenSearchOption {
  VORLEN_SEARCH_OPT_NEEDLE = 0,          /* const VorlenString*, null clears */
  VORLEN_SEARCH_OPT_SELECT_NEXT = 1,     /* null */
  VORLEN_SEARCH_OPT_SELECT_PREVIOUS = 2, /* null */
  VORLEN_SEARCH_OPT_NO_SCROLL = 3,       /* const uint32_t* (0 or 1), null: 0 */
} VorlenSearchOption;

/* Data of vorlen_search_get. */
typedef enum VorlenSearchData {
  VORLEN_SEARCH_DATA_STATUS = 0,           /* uint32_t */
  VORLEN_SEARCH_DATA_NEEDLE = 1,           /* VorlenString */
  VORLEN_SEARCH_DATA_MATCH_COUNT = 2,      /* uint64_t */
  VORLEN_SEARCH_DATA_SELECTED_INDEX = 3,   /* uint64_t */
  VORLEN_SEARCH_DATA_SELECTED_MATCH = 4,   /* VorlenSelection */
  VORLEN_SEARCH_DATA_MATCHES = 5,          /* VorlenSearchMatches, index order */
  VORLEN_SEARCH_DATA_VIEWPORT_MATCHES = 6, /* VorlenSearchMatches, top to bottom */
  VORLEN_SEARCH_DATA_NO_SCROLL = 7,        /* uint32_t */
} VorlenSearchData;

/* Status values. */
#define VORLEN_SEARCH_STATUS_WORKING 0    /* tick again */
#define VORLEN_SEARCH_STATUS_NEEDS_FEED 1 /* feed, then tick */
#define VORLEN_SEARCH_STATUS_DONE 2       /* nothing left to search */

/* Creates a search of terminal; null allocator: the C heap. */
int32_t vorlen_search_new(const VorlenAllocator* allocator, VorlenSearch* out,
                          VorlenTerminal terminal);
void vorlen_search_free(VorlenSearch search);
int32_t vorlen_search_set(VorlenSearch search, uint32_t option, const void* value);
int32_t vorlen_search_get(VorlenSearch search, uint32_t option, void* out);
/* Reads the terminal for the search; failures inside are logged. */
int32_t vorlen_search_feed(VorlenSearch search);
/* Searches text copied by feeds; writes the status when status is not null. */
int32_t vorlen_search_tick(VorlenSearch search, uint32_t* status);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_SEARCH_H */
