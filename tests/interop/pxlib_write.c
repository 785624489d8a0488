/*
 * pxlib_write DIR
 *
 * Writes tables with Debian's pxlib, for our reader to read:
 *   DIR/PXPLAIN.DB   unkeyed, code page 1252, every type pxlib writes, 300 records (many blocks)
 *   DIR/PXCRYPT.DB   the same records, encrypted with the password "Geheim"
 *   DIR/PXKEYED.DB   keyed on its first field, with pxlib's primary index DIR/PXKEYED.PX
 * Record i (0-based) holds the values of record_values() below; the interop test computes the
 * same values to know what the tables hold.
 * pxlib writes no memo or blob fields, so there are none here.
 */
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRecords = 300 };

static int g_failed = 0;

static void on_error(pxdoc_t *doc, int level, const char *message, void *data) {
  (void)doc;
  (void)data;
  if (level != PX_Warning) g_failed = 1;
  fprintf(stderr, "pxlib: %s\n", message);
}

struct FieldSpec {
  const char *name;
  char type;
  int length;
  int decimals;
};

static const struct FieldSpec kFields[] = {
    {"Nr", pxfLong, 4, 0},           {"Name", pxfAlpha, 30, 0},       {"Zahl", pxfShort, 2, 0},
    {"Betrag", pxfCurrency, 8, 0},   {"Wert", pxfNumber, 8, 0},       {"Datum", pxfDate, 4, 0},
    {"Zeit", pxfTime, 4, 0},         {"Stempel", pxfTimestamp, 8, 0}, {"Ja", pxfLogical, 1, 0},
    {"Z\xe4hler", pxfAutoInc, 4, 0}, {"Roh", pxfBytes, 4, 0}, /* field names in code page 1252 */
};
enum { kFieldCount = sizeof kFields / sizeof kFields[0] };

/* Days since 1 Jan 0001 counted from 1, for a date of the proleptic Gregorian calendar. */
static long paradox_days(int y, int m, int d) {
  long era, yoe, doy, doe;
  y -= m <= 2;
  era = (y >= 0 ? y : y - 399) / 400;
  yoe = y - era * 400;
  doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 306 + 1;
}

/* Fills the record buffer with record i; NULL fields stay zero bytes. */
static void record_values(pxdoc_t *doc, int i, char *data) {
  static const char *const kNames[] = {"Müller", "Jäger, \"Hans\"", "Straße 7", "Öztürk & Söhne", "Zoë"};
  char name[64];
  char raw[4];
  int offset[kFieldCount];
  int f, at = 0;
  const long day = paradox_days(2026, 12, 14) + i - 150;
  for (f = 0; f < kFieldCount; ++f) {
    offset[f] = at;
    at += kFields[f].length;
  }
  memset(data, 0, (size_t)at);
  PX_put_data_long(doc, data + offset[0], 4, i + 1);
  if (i % 7 != 6) {
    snprintf(name, sizeof name, "%s %d", kNames[i % 5], i);
    PX_put_data_alpha(doc, data + offset[1], 30, name);
  }
  PX_put_data_short(doc, data + offset[2], 2, (short)(i - 150));
  PX_put_data_double(doc, data + offset[3], 8, i * 1.25 - 3.5);
  if (i % 5 != 4) PX_put_data_double(doc, data + offset[4], 8, i / 8.0 + 0.1);
  PX_put_data_long(doc, data + offset[5], 4, (int)day);
  PX_put_data_long(doc, data + offset[6], 4, (i * 61001) % 86400000);
  PX_put_data_double(doc, data + offset[7], 8, (double)day * 86400000.0 + i * 37000.0);
  if (i % 3 != 0) PX_put_data_byte(doc, data + offset[8], 1, (char)(i % 3 == 1));
  PX_put_data_long(doc, data + offset[9], 4, i + 1);
  raw[0] = (char)(0x10 + i % 200);
  raw[1] = (char)0xab;
  raw[2] = 0;
  raw[3] = (char)(i % 256);
  PX_put_data_bytes(doc, data + offset[10], 4, raw);
}

static pxfield_t *make_fields(pxdoc_t *doc) {
  pxfield_t *fields = doc->malloc(doc, kFieldCount * sizeof(pxfield_t), "fields");
  int f;
  for (f = 0; f < kFieldCount; ++f) {
    fields[f].px_fname = PX_strdup(doc, kFields[f].name);
    fields[f].px_ftype = kFields[f].type;
    fields[f].px_flen = kFields[f].length;
    fields[f].px_fdc = kFields[f].decimals;
  }
  return fields;
}

static pxdoc_t *create(const char *path, int keyed, const char *password) {
  pxdoc_t *doc = PX_new3(on_error, NULL, NULL, NULL, NULL);
  if (!doc ||
      PX_create_file(doc, make_fields(doc), kFieldCount, path, keyed ? pxfFileTypIndexDB : pxfFileTypNonIndexDB) < 0)
    return NULL;
  /* Input texts are UTF-8; the file holds code page 1252. */
  if (PX_set_parameter(doc, "inputencoding", "UTF-8") < 0 || PX_set_parameter(doc, "targetencoding", "CP1252") < 0)
    return NULL;
  if (keyed && PX_set_value(doc, "numprimkeys", 1) < 0) return NULL;
  if (password && PX_set_parameter(doc, "password", password) < 0) return NULL;
  return doc;
}

static int write_table(const char *dir, const char *name, int keyed, const char *password) {
  char path[1024];
  char *record;
  pxdoc_t *doc;
  int i;
  snprintf(path, sizeof path, "%s/%s.DB", dir, name);
  doc = create(path, keyed, password);
  if (!doc) return -1;
  record = malloc((size_t)PX_get_recordsize(doc));
  for (i = 0; i < kRecords; ++i) {
    record_values(doc, i, record);
    if (PX_put_record(doc, record) < 0) return -1;
  }
  free(record);
  if (keyed) {
    pxdoc_t *index = PX_new3(on_error, NULL, NULL, NULL, NULL);
    pxfield_t *key = index->malloc(index, sizeof(pxfield_t), "key field");
    key->px_fname = PX_strdup(index, kFields[0].name);
    key->px_ftype = kFields[0].type;
    key->px_flen = kFields[0].length;
    key->px_fdc = 0;
    snprintf(path, sizeof path, "%s/%s.PX", dir, name);
    if (PX_create_file(index, key, 1, path, pxfFileTypPrimIndex) < 0) return -1;
    if (PX_write_primary_index(doc, index) < 0) return -1;
    PX_close(index);
    PX_delete(index);
  }
  PX_close(doc);
  PX_delete(doc);
  return g_failed ? -1 : 0;
}

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: pxlib_write DIR\n");
    return 2;
  }
  PX_boot();
  if (write_table(argv[1], "PXPLAIN", 0, NULL) < 0 || write_table(argv[1], "PXCRYPT", 0, "Geheim") < 0 ||
      write_table(argv[1], "PXKEYED", 1, NULL) < 0) {
    fprintf(stderr, "pxlib_write: failed\n");
    return 1;
  }
  PX_shutdown();
  return 0;
}
