/* minimal_cgi: the yardstick of the whole-request benchmark under Apache. It does what every
 * CGI program must do and nothing more: read the posted body (CONTENT_LENGTH bytes) and answer a
 * small HTML page. Built like agendo (dynamically linked, -O2), so that the difference between
 * the two is the work of agendo itself.
 */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
  const char* length_text = getenv("CONTENT_LENGTH");
  long remaining = length_text ? strtol(length_text, NULL, 10) : 0;
  char buffer[4096];
  while (remaining > 0) {
    const size_t want = remaining < (long)sizeof buffer ? (size_t)remaining : sizeof buffer;
    const size_t got = fread(buffer, 1, want, stdin);
    if (got == 0) break;
    remaining -= (long)got;
  }
  fputs(
      "Content-Type: text/html; charset=utf-8\r\n\r\n"
      "<!DOCTYPE html>\n<html><head><title>minimal</title></head><body><p>minimal CGI</p></body></html>\n",
      stdout);
  return 0;
}
