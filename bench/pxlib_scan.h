#ifndef TESSARO_BENCH_PXLIB_SCAN_H
#define TESSARO_BENCH_PXLIB_SCAN_H
/* Reads every record of a Paradox table with Debian's pxlib, decoding every field pxlib reads
 * (texts converted to UTF-8 as ours are). Returns the number of records, or -1 on failure. */
#ifdef __cplusplus
extern "C" {
#endif

long pxlib_full_scan(const char *path);

#ifdef __cplusplus
}
#endif
#endif
