#pragma once
// The texts and figures of one demo contract, by its line of business: policy number, insured
// object, value, cover, premium, remarks and the values of the line's labelled risk fields.
#include <array>
#include <string>

#include "tools/pdxtool/demo_random.h"
#include "tools/pdxtool/demo_words.h"

namespace tessaro::demo {

struct ContractHolder {
  std::string vorname;
  std::string name;
  std::string anschrift1;
  std::string plz;
  std::string stadt;
};

struct ContractDetails {
  std::string scheinnr;
  std::string objekt;
  std::string wert;
  std::string deckung;
  std::string risiken;
  double beitrag = 0;                       // annual net premium in euros, whole cents
  std::array<std::string, 15> risk_values;  // "" where the line has no label
};

ContractDetails make_contract_details(const Line& line, const ContractHolder& holder, DemoRandom& random);

}  // namespace tessaro::demo
