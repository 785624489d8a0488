#include "pxlib_scan.h"

#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>

static volatile long g_sink; /* what the decoding found, so that none of it is left out */

static void quiet(pxdoc_t *doc, int level, const char *message, void *data) {
  (void)doc;
  (void)data;
  if (level != PX_Warning) fprintf(stderr, "pxlib: %s\n", message);
}

/* Memo and blob fields are skipped: pxlib's blob reading is broken in the packaged build. */
long pxlib_full_scan(const char *path) {
  pxdoc_t *doc = PX_new3(quiet, NULL, NULL, NULL, NULL);
  FILE *file = fopen(path, "rb");
  pxfield_t *fields;
  char *record;
  long checksum = 0;
  int count, records, i, f;
  if (!doc || !file || PX_open_fp(doc, file) < 0 || PX_set_targetencoding(doc, "UTF-8") < 0) {
    if (file) fclose(file);
    return -1;
  }
  count = PX_get_num_fields(doc);
  fields = PX_get_fields(doc);
  records = PX_get_num_records(doc);
  record = malloc((size_t)PX_get_recordsize(doc));
  for (i = 0; i < records; ++i) {
    int offset = 0;
    if (!PX_get_record(doc, i, record)) {
      records = -1;
      break;
    }
    for (f = 0; f < count; ++f) {
      char *data = record + offset;
      int length = fields[f].px_flen;
      offset += length;
      switch (fields[f].px_ftype) {
        case pxfAlpha: {
          char *text = NULL;
          if (PX_get_data_alpha(doc, data, length, &text) > 0 && text) {
            checksum += text[0];
            doc->free(doc, text);
          }
          break;
        }
        case pxfShort: {
          short value;
          if (PX_get_data_short(doc, data, length, &value) > 0) checksum += value;
          break;
        }
        case pxfLong:
        case pxfAutoInc:
        case pxfDate:
        case pxfTime: {
          long value;
          if (PX_get_data_long(doc, data, length, &value) > 0) checksum += value;
          break;
        }
        case pxfNumber:
        case pxfCurrency:
        case pxfTimestamp: {
          double value;
          if (PX_get_data_double(doc, data, length, &value) > 0) checksum += (long)(value != 0);
          break;
        }
        case pxfLogical: {
          char value;
          if (PX_get_data_byte(doc, data, length, &value) > 0) checksum += value;
          break;
        }
        default: break;
      }
    }
  }
  free(record);
  PX_close(doc);
  PX_delete(doc);
  fclose(file);
  g_sink = checksum;
  return records < 0 ? -1 : records;
}
