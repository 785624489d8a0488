#pragma once
// The character set of a table. A table names it in two places: the code page word of its header
// (0x6A, from version 4 on, often 0 in older tables) and its language driver, which names the
// sort order: the sort order byte (0x29) and the driver's name after the field numbers ("ascii",
// "intl", "ANSIINTL", "BLROM800" ...). The code page in the header wins; without one, the code page
// the language driver implies; code page 437 is only the last default. Reading and writing use
// the same choice.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tessaro::paradox {

// A language driver of the desktop platform's published list (those of the DOS code pages, the
// Windows ones and Roman-8 that tables of this engine can hold).
struct LanguageDriver {
  std::string_view name;         // as the header stores it ("intl", "ANSIINTL")
  std::uint8_t sort_order;       // the sort order byte tables of this driver carry
  int code_page;                 // the code page its text is in
  std::string_view description;  // as the platform lists it ("Paradox 'intl'")
};

enum class CharacterSetSource { Header, DriverName, SortOrderByte, Default };

struct CharacterSet {
  int code_page = 437;
  CharacterSetSource source = CharacterSetSource::Default;
  const LanguageDriver* driver = nullptr;  // the driver it came from (also when the header wins)
};

// The known drivers, in the order of the platform's list.
std::span<const LanguageDriver> language_drivers();
// A driver by its name (without regard to case); nullptr when unknown.
const LanguageDriver* driver_named(std::string_view name);
// The one driver whose tables carry this sort order byte; nullptr when none or several do.
const LanguageDriver* driver_with_sort_order(std::uint8_t sort_order);

// `header_code_page` is the header's code page word (0 = none).
CharacterSet choose_character_set(int header_code_page, std::string_view driver_name, std::uint8_t sort_order);
// "code page 1252 (from the header)", "Roman-8 (from the language driver BLROM800)" ...
std::string describe(const CharacterSet& set);

}  // namespace tessaro::paradox
