#pragma once
// The values that live for one request in the module, shared by its handlers and tag handlers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/datetime.h"
#include "agendo/core/save_refusal.h"

namespace tessaro::agendo {

// What a save stored, as the note after it names it: what it was, and for an appointment its day
// and start time as posted, for a contract its number (which find the item on the page).
struct SavedNote {
  std::string what;  // "Adresse", "Termin", "Vertrag"
  std::string day;
  std::string time;
  std::string contract;
};

struct RequestState {
  std::string UserName;
  std::string UserPassword;
  bool LoggedIn = false;
  std::int64_t EmployeeNumber = 0;
  std::int64_t EmployeePrio = 0;
  std::string ScriptPath;
  std::string NameFilterText;
  DateTime RangeBegin;  // set-up: today
  DateTime RangeEnd;    // set-up: today + 30
  std::int64_t CurrentLftNr = 0;
  std::int64_t PreviousLftNr = 0;
  std::int64_t SelectedFrom = 0;
  std::int64_t SelectedTo = 99999;
  std::int64_t CustomerFrom = 0;
  std::int64_t CustomerTo = 99999;
  std::int64_t ContractNumber = 0;
  // A save of this request that was refused: its form is shown again with the posted values.
  std::optional<RefusedSave> Refused;
  // A save of this request that stored its item: the note on the page that answers.
  std::optional<SavedNote> Saved;
  // The address numbers of the appointments a plan of this page listed, in the plan's order.
  std::vector<std::int64_t> PlanAddresses;

  // One address selected (the customer page) rather than the whole range (the lists).
  bool single_mode() const { return !(SelectedFrom < SelectedTo); }
};

}  // namespace tessaro::agendo
