/*
 * Picks the UTF-8 forms for a code page number; each table is built through decode_text on first
 * use and then shared by later callers.
 */
#include "paradox/format/code_page_utf8.h"

#include "paradox/format/code_page.h"

namespace tessaro::paradox {

namespace {

template <int kCodePage>
const UpperHalfUtf8& forms_of() {
  // The code page is a template argument so that each one gets its own static.
  static const UpperHalfUtf8 forms([](std::string_view byte) { return decode_text(kCodePage, byte); });
  return forms;
}

}  // namespace

const UpperHalfUtf8& upper_half_utf8(int code_page) {
  switch (code_page) {
    case 437: return forms_of<437>();
    case 850: return forms_of<850>();
    case 852: return forms_of<852>();
    case 865: return forms_of<865>();
    case 866: return forms_of<866>();
    case 1250: return forms_of<1250>();
    case 1251: return forms_of<1251>();
    default: return forms_of<1252>();
  }
}

}  // namespace tessaro::paradox
