/* Library-internal SIMD routines: UTF-8 decoding up to the next ESC, base64. */
#ifndef VORLEN_SIMD_H
#define VORLEN_SIMD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decodes UTF-8 from the start of input into code points, stopping before the
 * first ESC byte or at the end. Ill-formed input becomes U+FFFD, one per
 * maximal subpart; a valid but incomplete character at the very end is left
 * unconsumed. output must hold length code points. Returns the bytes consumed
 * and stores the code points written in *output_count. */
size_t vorlen_simd_decode_utf8_until_control_seq(const uint8_t* input, size_t length,
                                                 uint32_t* output, size_t* output_count);

/* The largest number of bytes the base64 text can decode to. */
size_t vorlen_simd_base64_max_length(const uint8_t* input, size_t length);

/* Decodes standard base64 (padding optional, ASCII white space skipped,
 * trailing bits ignored) into output, which holds at least
 * vorlen_simd_base64_max_length bytes. Returns the bytes written, or
 * (size_t)-1 when the input is not valid base64. */
size_t vorlen_simd_base64_decode(const uint8_t* input, size_t length, uint8_t* output);

/* The vector targets the processor supports, as Highway target bits. */
int64_t vorlen_hwy_detect_targets(void);

#ifdef __cplusplus
}
#endif

#endif /* VORLEN_SIMD_H */
