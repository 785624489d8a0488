/*
 * Works out which code page a table's text is in from three hints: the header's code page word,
 * the driver's name and the sort order byte. choose_character_set runs the two lookups over the
 * fixed driver list, weighs them against the header and notes in the result which hint decided;
 * describe turns that note into text. The driver pointers handed out point into the constexpr
 * list, so they stay valid for the whole run and are not the caller's to free.
 */
#include "paradox/format/language_driver.h"

#include <array>

#include "common/text.h"
#include "paradox/format/code_page.h"

namespace tessaro::paradox {
namespace {

// The platform's language drivers whose code pages this engine holds, with the sort order byte
// their tables carry (checked against tables the platform wrote: ascii 0x00, DBWINUS0 0x4C,
// ANSII850 0x11, ANSIINTL 0x62).
constexpr std::array<LanguageDriver, 29> kDrivers = {{
    // DOS code pages.
    {"ascii", 0x00, 437, "Paradox 'ascii'"},
    {"intl", 0xB7, 437, "Paradox 'intl'"},
    {"intl850", 0x54, 850, "Paradox 'intl' 850"},
    {"nordan", 0x82, 865, "Paradox 'nordan'"},
    {"nordan40", 0xE6, 865, "Paradox 'nordan40'"},
    {"swedfin", 0xF0, 437, "Paradox 'swedfin'"},
    {"SPANISH", 0x16, 437, "Paradox ESP 437"},
    {"cyrr", 0xC0, 866, "Paradox Cyrr 866"},
    {"czech", 0x0D, 852, "Paradox Czech 852"},
    {"czechw", 0x84, 852, "pdx Czech 852 'CH'"},
    {"hun852dc", 0xB1, 852, "Paradox Hun 852 DC"},
    {"polish", 0x8F, 852, "Paradox Polish 852"},
    {"slovene", 0xFC, 852, "Paradox Slovene 852"},
    // Windows code pages.
    {"DBWINUS0", 0x4C, 1252, "'ascii' ANSI"},
    {"DBWINWE0", 0x40, 1252, "'WEurope' ANSI"},
    {"DBWINES0", 0x3C, 1252, "'Spanish' ANSI"},
    {"ANSIINTL", 0x62, 1252, "Pdox ANSI Intl"},
    {"ANSII850", 0x11, 1252, "Pdox ANSI Intl850"},
    {"ANSINOR4", 0x4E, 1252, "Pdox ANSI Nordan4"},
    {"ANSISPAN", 0x5D, 1252, "Pdox ANSI Spanish"},
    {"ANSISWFN", 0x69, 1252, "Pdox ANSI Swedfin"},
    {"ancyrr", 0x8F, 1251, "Pdox ANSI Cyrillic"},
    {"BGPD1251", 0xE6, 1251, "Pdox ANSI Bulgaria"},
    {"anczech", 0xDC, 1250, "Pdox ANSI Czech"},
    {"anczechw", 0x53, 1250, "pdx ANSI Czech 'CH'"},
    {"anhundc", 0xE1, 1250, "Pdox ANSI Hun. DC"},
    {"anpolish", 0x5E, 1250, "Pdox ANSI Polish"},
    {"ansislov", 0x6F, 1250, "Pdox ANSI Slovene"},
    // HP Roman-8.
    {"BLROM800", 0x14, kRoman8, "SQL Link ROMAN8"},
}};

}  // namespace

std::span<const LanguageDriver> language_drivers() { return kDrivers; }

// An empty name finds nothing, since no entry of the list has one; choose_character_set treats
// that case separately.
const LanguageDriver* driver_named(std::string_view name) {
  for (const LanguageDriver& driver : language_drivers())
    if (iequals(driver.name, name)) return &driver;
  return nullptr;
}

// The scan goes on after the first hit, because a second one makes the byte ambiguous: 0x8F
// belongs to polish (852) and ancyrr (1251), 0xE6 to nordan40 (865) and BGPD1251 (1251), and both
// give nullptr.
const LanguageDriver* driver_with_sort_order(std::uint8_t sort_order) {
  const LanguageDriver* found = nullptr;
  for (const LanguageDriver& driver : language_drivers()) {
    if (driver.sort_order != sort_order) continue;
    if (found) return nullptr;  // several drivers share the byte: it names none of them
    found = &driver;
  }
  return found;
}

CharacterSet choose_character_set(int header_code_page, std::string_view driver_name, std::uint8_t sort_order) {
  CharacterSet set;
  set.driver = driver_named(driver_name);
  const bool named = set.driver != nullptr;
  // The byte counts only when the table gives no driver name at all. With an unknown name and byte
  // 0x62 the driver stays null and the result is 437, not the 1252 of ANSIINTL.
  if (!named && driver_name.empty()) set.driver = driver_with_sort_order(sort_order);
  // The driver is already set here, so its code page can differ from the chosen one: header 850
  // with "ascii" gives code page 850 and a driver whose own is 437. Text must go by set.code_page.
  if (header_code_page != 0) {
    set.code_page = header_code_page;
    set.source = CharacterSetSource::Header;
  } else if (set.driver) {
    set.code_page = set.driver->code_page;
    set.source = named ? CharacterSetSource::DriverName : CharacterSetSource::SortOrderByte;
  }
  return set;
}

std::string describe(const CharacterSet& set) {
  std::string text = set.code_page == kRoman8 ? std::string("Roman-8") : "code page " + std::to_string(set.code_page);
  if (!is_supported_code_page(set.code_page)) text += " (not supported: read as code page 1252)";
  // The two driver cases use set.driver without a test; choose_character_set sets those sources
  // only together with a driver, and a set built by hand must do the same.
  switch (set.source) {
    case CharacterSetSource::Header: return text + " (from the header)";
    case CharacterSetSource::DriverName:
      return text + " (from the language driver " + std::string(set.driver->name) + ")";
    case CharacterSetSource::SortOrderByte:
      return text + " (from the sort order byte of the language driver " + std::string(set.driver->name) + ")";
    case CharacterSetSource::Default: break;
  }
  return text + " (the default: the header names no code page and no known language driver)";
}

}  // namespace tessaro::paradox
