#pragma once
// Pieces shared by the contract list and the contract form.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "agendo/core/module_context.h"

namespace tessaro::agendo::contracts {

inline constexpr std::string_view kNoContractData = "Keine Vertragsdaten vorhanden!!<br>";
inline constexpr std::string_view kNoCustomerNumber =
    "Es ist noch keine Kundenummer vergeben! Nur bei Kunden können Verträge eingegeben werden.<br>";
inline constexpr std::string_view kTableStart = "<table border=\"1\" width=\"100%\" >";

// A header cell: its opening piece (with the width), the colour, its closing piece (with the
// caption).
struct HeaderCell {
  std::string_view opening;
  std::string_view closing;
};

// "<tr>", the cells with the colour between their pieces, "</tr>".
std::string header_row(std::span<const HeaderCell> cells, std::string_view colour);

// The contract selection of the form and the save: one active contract of one address.
std::string contract_selection(std::int64_t contract_number, std::int64_t address_number);

// The frame of both contract tags: empty text without a current address or when the address table
// does not stand on it (the number names no address); the message for an address that is no
// customer; else what `build` returns. Any error on the way gives
// kNoContractData in place of everything built.
std::string render_for_customer(ModuleContext& ctx, const std::function<std::string()>& build);

}  // namespace tessaro::agendo::contracts
