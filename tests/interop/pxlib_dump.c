/*
 * pxlib_dump [--skip-blobs] FILE
 *
 * Prints a Paradox table as Debian's pxlib reads it, in the CSV form of `pdxtool dump`: UTF-8,
 * LF line ends, a header line of the field names, one line per record in block-chain order;
 * NULL empty; A text; S, I, + decimal; N, $ the shortest text that reads back to the same
 * double (nan, -nan, inf, -inf for values that are no finite number); # a decimal with its
 * scale; D YYYY-MM-DD; T HH:MM:SS[.mmm]; @ YYYY-MM-DD HH:MM:SS[.mmm]; L true/false; Y lowercase
 * hex. Fields are quoted (RFC 4180) when they hold a comma, a quote, CR or LF; in a table of one
 * column an empty field is written "", so that every record is a line that CSV readers keep.
 *
 * Only pxlib's record and field decoding is used. Its date/time text functions and its blob
 * reading are broken in the packaged build, so dates and times are formatted here from the raw
 * values, and tables with memo, blob, OLE or graphic fields are refused (exit status 3) unless
 * --skip-blobs is given: then those columns are left out, from the header line too.
 * Other failures: exit status 1.
 */
#include <errno.h>
#include <iconv.h>
#include <math.h>
#include <paradox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kExitFailed = 1, kExitUsage = 2, kExitUnsupported = 3 };

static int g_failed = 0;

static void on_error(pxdoc_t *doc, int level, const char *message, void *data) {
  (void)doc;
  (void)data;
  if (level != PX_Warning) g_failed = 1;
  fprintf(stderr, "pxlib: %s\n", message);
}

/* ---- CSV ---- */

/* Where the cells go: standard output, or a buffer for the one cell of a one-column table. */
static FILE *g_out;

static void put_cell(const char *text, size_t length) {
  size_t i;
  int quote = 0;
  for (i = 0; i < length; ++i)
    if (text[i] == ',' || text[i] == '"' || text[i] == '\r' || text[i] == '\n') quote = 1;
  if (!quote) {
    fwrite(text, 1, length, g_out);
    return;
  }
  putc('"', g_out);
  for (i = 0; i < length; ++i) {
    if (text[i] == '"') putc('"', g_out);
    putc(text[i], g_out);
  }
  putc('"', g_out);
}

/* ---- numbers ---- */

/* The shortest text that reads back to `value`, in plain or exponent form, whichever is shorter
 * (plain on a tie): 1234.5, 0.001, 1e-07, 1e+21, -0. */
static void format_double(double value, char *out, size_t size) {
  char exp_form[40], digits[24], plain[400];
  int precision, exponent, count = 0, negative;
  const char *p;
  /* As pdxtool dump writes them (C++'s to_chars): no digits to look for in these. */
  if (isnan(value)) {
    snprintf(out, size, "%s", signbit(value) ? "-nan" : "nan");
    return;
  }
  if (isinf(value)) {
    snprintf(out, size, "%s", value < 0 ? "-inf" : "inf");
    return;
  }
  if (value == 0) {
    snprintf(out, size, "%s", signbit(value) ? "-0" : "0");
    return;
  }
  for (precision = 0; precision < 17; ++precision) {
    snprintf(exp_form, sizeof exp_form, "%.*e", precision, value);
    if (strtod(exp_form, NULL) == value) break;
  }
  negative = exp_form[0] == '-';
  for (p = exp_form + negative; *p != 'e'; ++p)
    if (*p != '.') digits[count++] = *p;
  digits[count] = '\0';
  exponent = atoi(p + 1);
  {
    char *q = plain;
    int i;
    if (negative) *q++ = '-';
    if (exponent < 0) {
      *q++ = '0';
      *q++ = '.';
      for (i = 0; i < -exponent - 1; ++i) *q++ = '0';
      for (i = 0; i < count; ++i) *q++ = digits[i];
    } else {
      for (i = 0; i < count || i <= exponent; ++i) {
        if (i == exponent + 1) *q++ = '.';
        *q++ = i < count ? digits[i] : '0';
      }
    }
    *q = '\0';
  }
  snprintf(out, size, "%s", strlen(plain) <= strlen(exp_form) ? plain : exp_form);
}

/* pxlib gives "[-]digits.digits" (a trailing "." for scale 0, "-" also for zero). */
static void format_bcd(const char *text, int scale, char *out, size_t size) {
  int negative = text[0] == '-';
  const char *digits = text + negative;
  size_t length = strlen(digits);
  int zero = strspn(digits, "0.") == length;
  if (scale == 0 && length > 0 && digits[length - 1] == '.') --length;
  snprintf(out, size, "%s%.*s", negative && !zero ? "-" : "", (int)length, digits);
}

/* ---- dates and times from the raw values ---- */

/* Days since 1 Jan 0001 (day 1) to the proleptic Gregorian calendar. */
static void civil_from_paradox_days(long days, int *year, int *month, int *day) {
  long z = days - 1 + 306; /* days since 1 Mar 0000 */
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  *day = (int)(doy - (153 * mp + 2) / 5 + 1);
  *month = (int)(mp < 10 ? mp + 3 : mp - 9);
  *year = (int)(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

static void format_date(long days, char *out, size_t size) {
  int y, m, d;
  civil_from_paradox_days(days, &y, &m, &d);
  snprintf(out, size, "%04d-%02d-%02d", y, m, d);
}

static void format_time(long ms, char *out, size_t size) {
  if (ms % 1000 != 0)
    snprintf(out, size, "%02ld:%02ld:%02ld.%03ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  else snprintf(out, size, "%02ld:%02ld:%02ld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
}

/* Milliseconds since 1 Jan 0001 00:00 counted from day 1 as the date field does. */
static void format_timestamp(double value, char *out, size_t size) {
  long long total;
  if (!isfinite(value) || fabs(value) > 1e18) {
    format_double(value, out, size);
    return;
  }
  total = llround(value);
  long long days = total / 86400000, ms = total % 86400000;
  char date[32], time[32];
  format_date((long)days, date, sizeof date);
  format_time((long)ms, time, sizeof time);
  snprintf(out, size, "%s %s", date, time);
}

/* ---- field names ---- */

static void put_name(const char *name, int code_page) {
  char from[16], out[256];
  char *in = (char *)name, *to = out;
  size_t in_left = strlen(name), out_left = sizeof out;
  iconv_t cd;
  snprintf(from, sizeof from, "CP%d", code_page);
  cd = iconv_open("UTF-8", from);
  if (cd == (iconv_t)-1 || iconv(cd, &in, &in_left, &to, &out_left) == (size_t)-1) {
    fprintf(stderr, "cannot convert the field name %s from %s\n", name, from);
    exit(kExitFailed);
  }
  iconv_close(cd);
  put_cell(out, (size_t)(to - out));
}

/* ---- one field ---- */

/* pxlib's NULL test of 4-byte values (I, +, D, T) reads 8 bytes on this 64-bit build and takes a
 * NULL followed by a non-zero field for a value; such a value is NULL when its own bytes are 0. */
static int null_long(const char *data) { return !data[0] && !data[1] && !data[2] && !data[3]; }

static void put_field(pxdoc_t *doc, const pxfield_t *field, char *data) {
  char text[512];
  switch (field->px_ftype) {
    case pxfAlpha: {
      char *value = NULL;
      int got = PX_get_data_alpha(doc, data, field->px_flen, &value);
      if (got < 0) {
        fprintf(stderr, "cannot decode the text of %s\n", field->px_fname);
        exit(kExitFailed);
      }
      if (got > 0 && value) put_cell(value, strlen(value));
      if (value) doc->free(doc, value);
      return;
    }
    case pxfShort: {
      short value;
      if (PX_get_data_short(doc, data, field->px_flen, &value) > 0) fprintf(g_out, "%d", value);
      return;
    }
    case pxfLong:
    case pxfAutoInc: {
      long value;
      if (!null_long(data) && PX_get_data_long(doc, data, field->px_flen, &value) > 0) fprintf(g_out, "%ld", value);
      return;
    }
    case pxfDate: {
      long value;
      if (!null_long(data) && PX_get_data_long(doc, data, field->px_flen, &value) > 0) {
        format_date(value, text, sizeof text);
        fputs(text, g_out);
      }
      return;
    }
    case pxfTime: {
      long value;
      if (!null_long(data) && PX_get_data_long(doc, data, field->px_flen, &value) > 0) {
        format_time(value, text, sizeof text);
        fputs(text, g_out);
      }
      return;
    }
    case pxfCurrency:
    case pxfNumber: {
      double value;
      if (PX_get_data_double(doc, data, field->px_flen, &value) > 0) {
        format_double(value, text, sizeof text);
        fputs(text, g_out);
      }
      return;
    }
    case pxfTimestamp: {
      double value;
      if (PX_get_data_double(doc, data, field->px_flen, &value) > 0) {
        format_timestamp(value, text, sizeof text);
        fputs(text, g_out);
      }
      return;
    }
    case pxfLogical: {
      char value;
      if (PX_get_data_byte(doc, data, field->px_flen, &value) > 0) fputs(value ? "true" : "false", g_out);
      return;
    }
    case pxfBCD: {
      char *value = NULL;
      if (PX_get_data_bcd(doc, (unsigned char *)data, field->px_fdc, &value) > 0 && value) {
        format_bcd(value, field->px_fdc, text, sizeof text);
        fputs(text, g_out);
      }
      if (value) doc->free(doc, value);
      return;
    }
    case pxfBytes: {
      char *value = NULL;
      int i;
      /* pxlib reads a value whose first byte is 0 as NULL. */
      if (PX_get_data_bytes(doc, data, field->px_flen, &value) > 0 && value)
        for (i = 0; i < field->px_flen; ++i) fprintf(g_out, "%02x", (unsigned char)value[i]);
      if (value) doc->free(doc, value);
      return;
    }
    default:
      fprintf(stderr, "field %s: type 0x%02x is not read by this program\n", field->px_fname, field->px_ftype);
      exit(kExitUnsupported);
  }
}

static int is_blob(const pxfield_t *field) {
  switch (field->px_ftype) {
    case pxfMemoBLOb:
    case pxfBLOb:
    case pxfFmtMemoBLOb:
    case pxfOLE:
    case pxfGraphic: return 1;
  }
  return 0;
}

int main(int argc, char **argv) {
  pxdoc_t *doc;
  pxfield_t *fields;
  FILE *file;
  char *record;
  const char *path;
  int count, records, i, f, code_page, skip_blobs, first;
  skip_blobs = argc == 3 && strcmp(argv[1], "--skip-blobs") == 0;
  if (argc != 2 + skip_blobs) {
    fprintf(stderr, "usage: pxlib_dump [--skip-blobs] FILE\n");
    return kExitUsage;
  }
  path = argv[argc - 1];
  g_out = stdout;
  PX_boot();
  doc = PX_new3(on_error, NULL, NULL, NULL, NULL);
  file = fopen(path, "rb");
  if (!doc || !file || PX_open_fp(doc, file) < 0 || g_failed) {
    fprintf(stderr, "cannot open %s: %s\n", path, file ? "not a table pxlib reads" : strerror(errno));
    return kExitFailed;
  }
  code_page = doc->px_head->px_doscodepage;
  if (PX_set_targetencoding(doc, "UTF-8") < 0) {
    fprintf(stderr, "no conversion from code page %d\n", code_page);
    return kExitFailed;
  }
  count = PX_get_num_fields(doc);
  fields = PX_get_fields(doc);
  for (f = 0; f < count; ++f)
    if (is_blob(&fields[f]) && !skip_blobs) {
      fprintf(stderr, "field %s: memo and blob fields are not read by this program\n", fields[f].px_fname);
      return kExitUnsupported;
    }
  for (f = 0, first = 1; f < count; ++f) {
    if (is_blob(&fields[f])) continue;
    if (!first) putchar(',');
    first = 0;
    put_name(fields[f].px_fname, code_page);
  }
  putchar('\n');
  records = PX_get_num_records(doc);
  record = malloc((size_t)PX_get_recordsize(doc));
  for (i = 0; i < records; ++i) {
    int offset = 0;
    if (!PX_get_record(doc, i, record) || g_failed) {
      fprintf(stderr, "cannot read record %d\n", i);
      return kExitFailed;
    }
    if (count == 1) {
      /* The one cell of a one-column table: empty it is written "", so that the line is kept. */
      char *cell = NULL;
      size_t size = 0;
      g_out = open_memstream(&cell, &size);
      if (!is_blob(&fields[0])) put_field(doc, &fields[0], record);
      fclose(g_out);
      if (size == 0) fputs("\"\"", stdout);
      else fwrite(cell, 1, size, stdout);
      free(cell);
      g_out = stdout;
      putchar('\n');
      continue;
    }
    for (f = 0, first = 1; f < count; offset += fields[f].px_flen, ++f) {
      if (is_blob(&fields[f])) continue;
      if (!first) putchar(',');
      first = 0;
      put_field(doc, &fields[f], record + offset);
    }
    putchar('\n');
  }
  free(record);
  PX_close(doc);
  PX_delete(doc);
  fclose(file);
  PX_shutdown();
  return fflush(stdout) == 0 ? 0 : kExitFailed;
}
