/*
 * Makes up the texts and figures of one demo contract from random draws and the holder's name and
 * address. A switch on the line of business fills the object, value, cover and risk fields and
 * sets the range of the premium; the code after it draws the premium and fits the texts to their
 * widths. The generator is passed in and shared with the caller, so adding, dropping or moving a
 * draw changes this contract and whatever is drawn afterwards.
 */
#include "tools/pdxtool/demo_contracts.h"

#include <cmath>
#include <string_view>

#include "tools/pdxtool/demo_text.h"

namespace tessaro::demo {

namespace {

constexpr std::string_view kPlates[] = {"M", "HH", "B", "K", "F", "S", "N", "UL", "FR", "KE", "RO", "A"};
// One draw indexes both kMakers and kModels, so the two arrays must keep the same length and
// order, or a model lands with the wrong maker.
constexpr std::string_view kMakers[] = {"VW", "Opel", "BMW", "Mercedes-Benz", "Audi", "Škoda", "Ford", "Renault"};
constexpr std::string_view kModels[] = {"Golf", "Astra", "320d", "C 200", "A4", "Octavia", "Focus", "Clio"};

std::string euros(std::int64_t amount) { return thousands(amount) + " €"; }

std::string yes_no(DemoRandom& random, int yes_percent) { return random.chance(yes_percent) ? "ja" : "nein"; }

// Rounds to whole cents: 123.456 becomes 12345.6, then 12346, then 123.46.
double cents(double euros_value) { return std::round(euros_value * 100.0) / 100.0; }

std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

char letter(DemoRandom& random) { return static_cast<char>('A' + random.below(26)); }

}  // namespace

ContractDetails make_contract_details(const Line& line, const ContractHolder& holder, DemoRandom& random) {
  ContractDetails c;
  // Positions count from zero, while the table's field names count from one: v[0] ends up in
  // RisikoFeld1. Entries that a branch leaves alone stay empty.
  auto& v = c.risk_values;
  const std::string person = holder.vorname.empty() ? holder.name : holder.vorname + " " + holder.name;
  // One random draw per statement: the order of draws must not depend on the compiler.
  c.scheinnr = std::string(line.scheinnr_prefix) + "-" + std::to_string(random.between(100000, 9999999));
  c.scheinnr += "/" + two_digits(random.between(1, 99));
  double low = 50, high = 300;
  switch (line.sparte) {
    case 1: {  // Hausrat
      const auto area = random.between(35, 180);
      c.objekt = "Wohnung " + holder.anschrift1 + ", " + holder.plz + " " + holder.stadt;
      // The value follows from the area, so this text and v[1] agree: an area of 100 gives 65000.
      c.wert = euros(area * 650);
      c.deckung = "Unterversicherungsverzicht";
      v[0] = std::to_string(area);
      v[1] = euros(area * 650);
      v[2] = yes_no(random, 50);
      // The second draw happens only when the first one fails. The condition is evaluated first,
      // so the order is fixed even though the number of draws varies between contracts.
      v[3] = random.chance(30) ? "bis 3.000 €" : yes_no(random, 40);
      v[4] = yes_no(random, 35);
      if (random.chance(25)) c.risiken = "Fahrradklausel, Überspannungsschäden eingeschlossen";
      low = 60, high = 320;
      break;
    }
    case 2:  // Privathaftpflicht
      c.objekt = random.chance(60) ? "Privathaftpflicht Familie " + holder.name : "Privathaftpflicht " + person;
      c.deckung = random.chance(50) ? "pauschal 10 Mio. €" : "pauschal 50 Mio. €";
      // Skips the nine characters of "pauschal " and leaves, for example, "10 Mio. €". A change to
      // the cover texts above needs a new offset here.
      v[0] = c.deckung.substr(9);
      v[2] = random.chance(60) ? "0 €" : "150 €";
      low = 45, high = 130;
      break;
    case 3: {  // KFZ
      std::string plate = std::string(random.pick(kPlates)) + "-";
      plate += letter(random);
      plate += letter(random);
      plate += " " + std::to_string(random.between(1, 9999));
      const auto maker = random.below(std::size(kMakers));
      c.objekt = std::string(kMakers[maker]) + " " + std::string(kModels[maker]) + ", " + plate;
      c.wert = "Neuwert " + euros(random.between(18, 65) * 1000);
      // The second chance applies to the half that is left, which makes about 50 % Vollkasko, 30 %
      // Teilkasko and 20 % Haftpflicht.
      c.deckung = random.chance(50) ? "Vollkasko" : random.chance(60) ? "Teilkasko" : "Haftpflicht";
      v[0] = plate;
      v[1] = std::string(kMakers[maker]);
      v[2] = std::string(kModels[maker]);
      // Builds two digits, two more digits, a slash and three letters: 7, 42 and A, B, C give
      // "0742/ABC".
      v[3] = two_digits(random.between(1, 9));
      v[3] += two_digits(random.between(10, 99)) + "/";
      for (int i = 0; i < 3; ++i) v[3] += letter(random);
      v[4] = two_digits(random.between(1, 12));
      v[4] += "/" + std::to_string(random.between(2008, 2025));
      v[5] = "SF " + std::to_string(random.between(0, 35));
      // The fields from here on must fit the cover drawn above: v[6] and v[8] are filled for
      // Vollkasko alone, and v[7] is empty for Haftpflicht.
      v[6] = c.deckung == "Vollkasko" ? "SF " + std::to_string(random.between(0, 30)) : "";
      v[7] = c.deckung == "Haftpflicht" ? "" : "150 €";
      v[8] = c.deckung == "Vollkasko" ? "500 €" : "";
      v[9] = thousands(random.between(5, 30) * 1000);
      low = 250, high = 1200;
      break;
    }
    case 4: {  // Leben
      const auto sum = random.between(2, 30) * 10000;
      c.objekt = "Kapitallebensversicherung " + person;
      c.wert = euros(sum);
      c.deckung = "Todes- und Erlebensfall";
      v[0] = person;
      // Days stop at 28, so the date exists in every month; 5, 3 and 1970 give "05.03.1970".
      v[1] = two_digits(random.between(1, 28));
      v[1] += "." + two_digits(random.between(1, 12));
      v[1] += "." + std::to_string(random.between(1950, 2000));
      v[2] = euros(sum);
      v[3] = euros(sum + random.between(0, 4) * 10000);
      // Adds zero or more steps of 10000 to the sum, so this amount is not below v[2].
      v[4] = random.chance(50) ? "3 %" : "5 %";
      v[10] = random.chance(50) ? "Ehepartner" : random.chance(50) ? "Kinder" : "Erben";
      v[11] = std::to_string(random.between(12, 35));
      low = 600, high = 3000;
      break;
    }
    case 5:  // Unfall
      c.objekt = "Unfallversicherung " + person;
      c.wert = euros(random.between(5, 20) * 10000);
      c.deckung = random.chance(50) ? "Progression 225 %" : "Progression 350 %";
      v[0] = c.wert;
      // Skips the twelve characters of "Progression " and leaves "225 %" or "350 %".
      v[1] = c.deckung.substr(12);
      v[2] = euros(random.between(1, 3) * 10000);
      v[3] = euros(random.between(1, 5) * 10);
      v[4] = random.chance(50) ? "verbessert" : "Standard";
      low = 80, high = 400;
      break;
    case 6:  // Rechtsschutz
      c.objekt = "Privat-, Berufs- und Verkehrsrechtsschutz";
      c.deckung = "unbegrenzt";
      c.wert = random.chance(50) ? "SB 150 €" : "SB 300 €";
      low = 150, high = 420;
      break;
    case 7: {  // Wohngebäude
      const auto area = random.between(90, 260);
      c.objekt = (random.chance(70) ? "Einfamilienhaus " : "Zweifamilienhaus ") + holder.anschrift1 + ", " +
                 holder.plz + " " + holder.stadt;
      c.wert = "Wert 1914: " + thousands(area * 140);
      c.deckung = "gleitender Neuwert";
      v[0] = std::to_string(area);
      v[1] = std::to_string(random.between(1925, 2023));
      // Gives about 70 % Massiv and 15 % for each of the other two, as the second draw splits the
      // remaining 30 %.
      v[2] = random.chance(70) ? "Massiv" : random.chance(50) ? "Fertighaus" : "Holz";
      v[3] = thousands(area * 140);
      v[4] = yes_no(random, 40);
      v[5] = yes_no(random, 25);
      if (random.chance(20)) c.risiken = "Ölheizung, Tank im Keller";
      low = 200, high = 950;
      break;
    }
    // Catches line numbers without a case of their own, so a contract gets its texts and a premium
    // range in any event.
    default:  // Berufsunfähigkeit and anything else
      c.objekt = "BU-Vorsorge " + person;
      c.wert = euros(random.between(10, 30) * 100) + " mtl.";
      c.deckung = "Endalter 67";
      v[11] = euros(random.between(10, 30) * 100);
      low = 500, high = 2000;
      break;
  }
  // Draws whole cents above the lower bound: for 60 to 320 the span is 26000 cents, and a draw of
  // 12345 gives 60 + 123.45 = 183.45.
  c.beitrag =
      cents(low + static_cast<double>(random.between(0, static_cast<std::int64_t>((high - low) * 100))) / 100.0);
  // The widths are applied last, because the branches above compare and slice the full cover text.
  c.objekt = fit(c.objekt, 80);
  c.wert = fit(c.wert, 20);
  c.deckung = fit(c.deckung, 20);
  for (auto& value : v) value = fit(value, 20);
  return c;
}

}  // namespace tessaro::demo
