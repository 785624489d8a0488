/*
 * Builds a made-up insurance office in memory and writes it out as tables and document files.
 * build_demo_office calls the makers in a fixed order, because they share one seeded generator and
 * later ones read what earlier ones filled in. Planned addresses receive their numbers first and
 * their names next, and then feed appointments, contracts and letters. RecordBuilder turns the
 * values into table records on the way. write_demo_office creates the tables from the finished
 * records and stores the files, linking those that share a content.
 */
#include "tools/pdxtool/demo_office.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "common/german_format.h"
#include "common/text.h"
#include "office/document_files.h"
#include "office/office_tables.h"
#include "tools/pdxtool/demo_contracts.h"
#include "tools/pdxtool/demo_files.h"
#include "tools/pdxtool/demo_random.h"
#include "tools/pdxtool/demo_text.h"
#include "tools/pdxtool/demo_words.h"

namespace tessaro::demo {

namespace {

using paradox::Record;
using paradox::TableDef;
using paradox::Value;

// Fills one record of a table by field name; texts are cut to the field's size.
class RecordBuilder {
 public:
  // Holds a reference to the definition, so the TableDef must outlive the builder; the makers keep
  // it in a local variable for this reason.
  explicit RecordBuilder(const TableDef& def) : def_(def), record_(def.fields.size()) {}

  // Looks the field up by its exact name and throws when the table has none, so a misspelt name
  // shows at its first use. Setting a field twice keeps the later value.
  RecordBuilder& set(std::string_view field, Value value) {
    for (std::size_t i = 0; i < def_.fields.size(); ++i) {
      if (def_.fields[i].name != field) continue;
      if (auto* text = std::get_if<std::string>(&value); text && def_.fields[i].type == paradox::FieldType::Alpha) {
        if (text->empty()) {
          value = std::monostate{};  // an empty text field is stored as no value
        } else {
          *text = fit(*text, static_cast<std::size_t>(def_.fields[i].size));
        }
      }
      record_[i] = std::move(value);
      return *this;
    }
    throw std::logic_error("demo office: no field " + std::string(field));
  }
  RecordBuilder& text(std::string_view field, std::string_view value) { return set(field, std::string(value)); }
  RecordBuilder& number(std::string_view field, std::int64_t value) { return set(field, value); }

  // Swaps in a fresh record, so the builder is left with unset fields and could fill another one.
  Record take() {
    Record out(def_.fields.size());
    std::swap(out, record_);
    return out;
  }

 private:
  const TableDef& def_;
  Record record_;
};

DateTime day_plus(DateTime day, std::int64_t days) { return DateTime{day.days + static_cast<double>(days)}; }
// A DateTime counts days, with the time as the fraction. The floor drops a time that `day` already
// carries; 10:05 adds 605 / 1440.
DateTime at(DateTime day, int hour, int minute) {
  return DateTime{std::floor(day.days) + (hour * 60 + minute) / 1440.0};
}
DateTime time_of_day(int hour, int minute) { return DateTime{(hour * 60 + minute) / 1440.0}; }
bool is_workday(DateTime day) {
  const int weekday = day_of_week(day);
  return weekday != 0 && weekday != 6;
}

// The first digit is drawn from 1 up, so the number does not start with a zero. A count below one
// still gives one digit.
std::string digits(DemoRandom& random, int count) {
  std::string out = std::to_string(random.between(1, 9));
  for (int i = 1; i < count; ++i) out += static_cast<char>('0' + random.between(0, 9));
  return out;
}

// ---------------------------------------------------------------- employees

struct Employee {
  std::int64_t nummer;
  std::string name;
  std::string pass;
  int prio;
  std::int64_t kunde_von;
  std::int64_t kunde_bis;
  // Below prio 4 an employee sees customer numbers up to 99999, otherwise just the own range. The
  // number 0 marks an address that is no customer, and nobody sees it.
  bool sees(std::int64_t kunden_nr) const {
    return kunden_nr > 0 && (prio < 4 ? kunden_nr <= 99999 : kunden_nr >= kunde_von && kunden_nr <= kunde_bis);
  }
};

std::vector<Employee> make_employees(const DemoFigures& figures) {
  static constexpr std::string_view kPasswordWords[] = {"Birke", "Wiese", "Ahorn", "Sonne", "Linde", "Falke", "Welle"};
  std::vector<Employee> out;
  out.push_back({kDemoEmployeeNumber, std::string(kDemoUser), std::string(kDemoPassword), 3, 1, 99999});
  out.push_back({2, "Meier", "Sonne2026", 2, 1, 99999});  // office manager: sees everything
  // The others share the customer numbers; the last one also takes the numbers not yet given.
  const int sharing = figures.employees - 2;
  // Rounded up, so that the ranges cover all customers. With 5 employees and 60 customers, three
  // share them at 20 each: 1 to 20, 21 to 40, and 41 to 99999. At least three employees are
  // needed, or this divides by zero.
  const int per_employee = (figures.customers + sharing - 1) / sharing;
  static constexpr int kPrios[] = {4, 5, 4, 2, 5};
  std::set<std::string> taken = {"DEMO", "Meier"};
  for (int i = 0; i < sharing; ++i) {
    const auto nummer = static_cast<std::int64_t>(i + 3);
    // Walks the surname list in steps of 7 and may come back to a used name; "2" is then appended
    // until the name is new.
    std::string name(surnames()[(static_cast<std::size_t>(i) * 7 + 74) % surnames().size()]);  // Jäger first
    while (!taken.insert(name).second) name += "2";
    const std::int64_t von = 1 + static_cast<std::int64_t>(i) * per_employee;
    const std::int64_t bis = i + 1 == sharing ? 99999 : von + per_employee - 1;
    out.push_back({nummer, name, std::string(kPasswordWords[i % 7]) + std::to_string(10 + i), kPrios[i % 5], von, bis});
  }
  return out;
}

// ---------------------------------------------------------------- addresses

struct Address {
  std::int64_t lft_nr = 0;
  std::int64_t kunden_nr = 0;
  bool aktiv = true;
  bool gewerbe = false;
  std::string anrede, name, vorname, anschrift1, plz, stadt;
  std::int64_t mitarbeiter = 0;
};

// The salutation line of a letter to the address.
std::string salutation(const Address& a) {
  // Titles other than these two, such as "Dr." and "Firma", get the general salutation.
  if (a.anrede == "Herr") return "Sehr geehrter Herr " + a.name + ",";
  if (a.anrede == "Frau") return "Sehr geehrte Frau " + a.name + ",";
  return "Sehr geehrte Damen und Herren,";
}

// Fills `a` as well as the record: name, street and town written here are read later by
// appointments, contracts and letters, so this must run before them.
Record make_address_record(Address& a, DateTime today, DemoRandom& random, const TableDef& def) {
  RecordBuilder r(def);
  const Town& town = random.pick(towns());
  const bool firm = random.chance(15);
  a.gewerbe = firm;
  std::string email, internet;
  const std::string surname(random.pick(surnames()));
  if (firm) {
    a.anrede = "Firma";
    a.name = std::string(random.pick(firm_kinds())) + " " + surname;
    const std::string_view suffix = random.pick(firm_suffixes());
    if (!suffix.empty()) a.name += " " + std::string(suffix);
    // Only the part of the name before " GmbH" goes into the domain. Without that suffix find
    // gives npos, and substr takes the whole name.
    const std::string domain = slug(a.name.substr(0, a.name.find(" GmbH"))) + (town.land == "D"    ? ".de"
                                                                               : town.land == "CH" ? ".ch"
                                                                                                   : ".at");
    if (random.chance(80)) email = "info@" + domain;
    if (random.chance(75)) {
      const int form = random.below(3);
      internet = form == 0 ? "www." + domain : form == 1 ? "https://www." + domain : "http://" + domain;
    }
  } else {
    const bool female = random.chance(50);
    // The gender is drawn beforehand, so the first name below fits it even when the title replaces
    // Frau or Herr.
    a.anrede = random.chance(6) ? "Dr." : female ? "Frau" : "Herr";
    a.vorname = std::string(female ? random.pick(female_first_names()) : random.pick(male_first_names()));
    a.name = surname;
    if (random.chance(65)) {
      const std::string_view domain = random.pick(mail_domains());
      email = slug(a.vorname) + "." + slug(a.name) + "@" + std::string(domain);
    }
    if (random.chance(5)) internet = "www." + slug(a.vorname) + "-" + slug(a.name) + ".de";
  }
  // About 3 in 100 addresses stay without a street; letter_lines leaves that line out for them.
  if (!random.chance(3)) {
    a.anschrift1 = std::string(random.pick(streets())) + " " + std::to_string(random.between(1, 150));
    if (random.chance(8)) a.anschrift1 += "a";
  }
  std::string anschrift2;
  if (random.chance(10)) {
    static constexpr std::string_view kSecondLines[] = {"Hinterhaus", "2. OG links", "Postfach 12 34",
                                                        "c/o Familie Weber"};
    anschrift2 = firm ? "z. Hd. Frau " + std::string(random.pick(surnames())) : std::string(random.pick(kSecondLines));
  }
  a.plz = std::string(town.plz);
  a.stadt = std::string(town.stadt);
  // Area code and number together come to at most 11 characters: a code of five leaves 6, less up
  // to 3.
  const int local_digits = 11 - static_cast<int>(town.vorwahl.size()) - static_cast<int>(random.between(0, 3));
  const std::string telefon = random.chance(88) ? digits(random, local_digits) : "";
  r.number("LftNr", a.lft_nr).number("KundenNr", a.kunden_nr).set("Aktiv", a.aktiv);
  r.text("Anrede", a.anrede).text("Name", a.name).text("Vorname", a.vorname);
  r.text("Anschrift1", a.anschrift1).text("Anschrift2", anschrift2);
  r.text("Land", town.land).text("PLZ", a.plz).text("Stadt", a.stadt);
  // A few records carry an area code without a number, as typed in a hurry.
  if (!telefon.empty() || random.chance(20)) r.text("Vorwahl1", town.vorwahl).text("Telefon1", telefon);
  if (!firm && random.chance(60)) {
    const std::string_view prefix = random.pick(mobile_prefixes());
    r.text("Vorwahl2", prefix).text("Telefon2", digits(random, static_cast<int>(random.between(7, 8))));
  }
  // The fax number extends the telephone number, so a firm without a telephone gets no fax.
  if (firm && !telefon.empty() && random.chance(60)) r.text("Vorwahl3", town.vorwahl).text("Fax", telefon + "-99");
  r.text("Email", email).text("Internet", internet);
  r.set("Gewerbe", firm);
  if (!firm) {
    // The draws go into variables first, because the order in which function arguments are
    // evaluated is not fixed. Days up to 28 exist in every month.
    const auto year = random.between(1938, 2006);
    const auto month = random.between(1, 12);
    const auto day = random.between(1, 28);
    if (auto birthday = make_date(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
      r.set("Gebtag", *birthday);
  }
  r.number("Mitarbeiter", a.mitarbeiter);
  const auto changed_days_ago = random.between(0, 730);
  const auto hour = random.between(7, 19);
  const auto minute = random.between(0, 59);
  r.set("AktDatum", at(day_plus(today, -changed_days_ago), static_cast<int>(hour), static_cast<int>(minute)));
  if (random.chance(15)) r.text("Bemerkung", random.pick(address_remarks()));
  return r.take();
}

std::vector<Address> plan_addresses(const DemoFigures& figures, const std::vector<Employee>& employees,
                                    DemoRandom& random) {
  std::vector<Address> out(static_cast<std::size_t>(figures.addresses));
  // Address numbers are the position plus one. make_documents relies on this when it uses lft_nr -
  // 1 as an index.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].lft_nr = static_cast<std::int64_t>(i + 1);
  // Which addresses are customers; their numbers follow the address numbers, with a few swapped
  // as happens when offers turn into contracts out of order.
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  random.shuffle(order);
  // Taking the front of a shuffled list picks distinct addresses. There must be at least as many
  // addresses as customers, or the range runs past the end.
  std::vector<std::size_t> customers(order.begin(), order.begin() + figures.customers);
  // Sorted again, so that customer numbers rise with the address numbers before a few are swapped.
  std::sort(customers.begin(), customers.end());
  std::vector<std::int64_t> numbers(customers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<std::int64_t>(i + 1);
  // Swapping neighbours keeps the numbers unique. One number can move several places when
  // successive swaps hit it: 1 2 3 becomes 2 1 3, then 2 3 1.
  for (std::size_t i = 1; i < numbers.size(); ++i)
    if (random.chance(10)) std::swap(numbers[i - 1], numbers[i]);
  for (std::size_t i = 0; i < customers.size(); ++i) out[customers[i]].kunden_nr = numbers[i];

  for (Address& a : out) {
    if (a.kunden_nr > 0) {
      a.aktiv = !random.chance(5);
      // The employee whose range holds the customer, sometimes the demo employee.
      a.mitarbeiter = kDemoEmployeeNumber;
      // Seven in ten customers go to the employee whose range holds them. Employees below prio 4
      // are passed over, so a customer in the range of such an employee stays with the demo
      // employee.
      if (!random.chance(30))
        for (const Employee& e : employees)
          if (e.prio >= 4 && e.sees(a.kunden_nr)) a.mitarbeiter = e.nummer;
    } else {
      a.aktiv = !random.chance(8);
      a.mitarbeiter = random.chance(40) ? kDemoEmployeeNumber
                                        : employees[static_cast<std::size_t>(random.below(employees.size()))].nummer;
    }
  }
  return out;
}

// ---------------------------------------------------------------- appointments

std::vector<Record> make_appointments(const DemoFigures& figures, DemoScale scale,
                                      const std::vector<Employee>& employees, const std::vector<Address>& addresses,
                                      DateTime today, DemoRandom& random) {
  const TableDef def = office::appointments_table();
  const bool large = scale == DemoScale::Large;
  const int demo_share = large ? 3000 : 300;
  // Keyed by (Datum, Zeit, Mitarbeiter, KundenNr) for sorting.
  std::vector<std::pair<std::tuple<double, double, std::int64_t, std::int64_t>, Record>> keyed;
  keyed.reserve(static_cast<std::size_t>(figures.appointments));
  for (std::size_t e = 0; e < employees.size(); ++e) {
    const Employee& employee = employees[e];
    const int others = figures.appointments - demo_share;
    // The first employee gets the fixed share, and the others split the rest, with the remainder
    // going to the first of them. 1700 among nine gives 188 each and 8 left over, so eight of them
    // get 189.
    const int count = e == 0 ? demo_share
                             : others / static_cast<int>(employees.size() - 1) +
                                   (static_cast<int>(e) - 1 < others % static_cast<int>(employees.size() - 1) ? 1 : 0);
    // The addresses the employee visits: customers of the own range, and own prospects.
    std::vector<const Address*> customers, prospects;
    for (const Address& a : addresses) {
      if (employee.sees(a.kunden_nr)) customers.push_back(&a);
      else if (a.kunden_nr == 0 && a.mitarbeiter == employee.nummer) prospects.push_back(&a);
    }
    // An employee without any address of their own still needs somebody to visit, as picking from
    // two empty lists is impossible. The address list itself must not be empty.
    if (customers.empty() && prospects.empty()) prospects.push_back(&addresses.front());
    const std::int64_t first = e == 0 ? (large ? -400 : -60) : (large ? -730 : -180);
    const std::int64_t last = e == 0 ? (large ? 90 : 45) : (large ? 90 : 60);
    std::set<std::pair<std::int64_t, int>> taken;  // (day, half-hour slot)
    // Draws until enough distinct slots are taken, so `count` must stay below what the period
    // offers. Sixty days back to 45 ahead hold about 75 workdays of 20 slots, which is plenty for
    // 300.
    while (static_cast<int>(taken.size()) < count) {
      const std::int64_t offset = random.between(first, last);
      const int slot = static_cast<int>(random.between(0, 19));  // 08:00 .. 17:30
      const DateTime day = day_plus(today, offset);
      // The weekend test comes first, so a weekend slot does not enter `taken` and its size counts
      // kept appointments alone. The same employee cannot get two appointments in one slot.
      if (!is_workday(day) || !taken.insert({offset, slot}).second) continue;
      // When one list is empty the other is used without a draw; otherwise about 85 in 100 visits
      // go to customers.
      const bool to_customer = !customers.empty() && (prospects.empty() || random.chance(85));
      const Address& a = to_customer ? *random.pick(customers) : *random.pick(prospects);
      const int start = 8 * 60 + slot * 30;
      const DateTime zeit = time_of_day(start / 60, start % 60);
      const int length = static_cast<int>(random.between(1, 4)) * 30;
      RecordBuilder r(def);
      r.set("Datum", day).set("Zeit", zeit);
      // The field KundenNr receives the address number lft_nr here, not kunden_nr, which is 0 for
      // prospects.
      r.number("Mitarbeiter", employee.nummer).number("KundenNr", a.lft_nr);
      // The latest start is 17:30 and the longest visit two hours, so the end is 19:30 at most and
      // stays on the same day.
      if (!random.chance(3)) r.set("Zeitbis", time_of_day((start + length) / 60, (start + length) % 60));
      std::string text(random.pick(appointment_texts()));
      if (random.chance(40)) text += a.vorname.empty() ? ", " + a.name : ", " + a.vorname + " " + a.name;
      r.text("Termin", text);
      r.set("Alarm", random.chance(30)).set("Fahrt", random.chance(45));
      const auto booked_days_before = random.between(1, 40);
      const auto booked_hour = random.between(8, 18);
      // Booked some days before, and never after today.
      const DateTime booked = day_plus(day, -booked_days_before);
      // An appointment 20 days ahead, booked 5 days before, would be entered in the future; it
      // gets yesterday's date instead.
      r.set("AktDatum", at(booked.days < today.days ? booked : day_plus(today, -1), static_cast<int>(booked_hour), 0));
      keyed.emplace_back(std::tuple(day.days, zeit.days, employee.nummer, a.lft_nr), r.take());
    }
  }
  // Appointments were made employee by employee; sorting merges them by date and time. Only the
  // key is compared, and it is unique because a slot is taken once per employee.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Record> out;
  out.reserve(keyed.size());
  for (auto& [key, record] : keyed) out.push_back(std::move(record));
  return out;
}

// ---------------------------------------------------------------- companies and contracts

std::vector<Record> make_companies() {
  const TableDef def = office::companies_table();
  std::vector<Record> out;
  for (const Company& company : companies()) {
    for (int sparte : company.sparten) {
      const Line& line = line_of(sparte);
      RecordBuilder r(def);
      r.number("Gesell", company.gesell).number("Sparte", sparte);
      r.text("GesellName", company.name).text("SparteName", line.name);
      // Label i belongs to risk value i of make_contract_details, so the order of the labels and
      // the positions used there must match.
      for (std::size_t i = 0; i < line.labels.size(); ++i) r.text("RisikoFeld" + std::to_string(i + 1), line.labels[i]);
      out.push_back(r.take());
    }
  }
  return out;
}

std::vector<Record> make_contracts(const DemoFigures& figures, const std::vector<Employee>& employees,
                                   const std::vector<Address>& addresses, DateTime today, DemoRandom& random) {
  const TableDef def = office::contracts_table();
  std::vector<const Address*> customers;
  for (const Address& a : addresses)
    if (a.kunden_nr > 0) customers.push_back(&a);
  std::vector<int> per_customer(customers.size());
  // Drops the contracts one by one on random customers: the total is exact, and some customers may
  // end up with none. There must be at least one customer.
  for (int i = 0; i < figures.contracts; ++i) ++per_customer[static_cast<std::size_t>(random.below(customers.size()))];

  std::vector<Record> out;
  out.reserve(static_cast<std::size_t>(figures.contracts));
  for (std::size_t c = 0; c < customers.size(); ++c) {
    const Address& a = *customers[c];
    for (int vert_nr = 1; vert_nr <= per_customer[c]; ++vert_nr) {
      const Company& company = random.pick(companies());
      const Line& line = line_of(company.sparten[static_cast<std::size_t>(random.below(company.sparten.size()))]);
      const ContractDetails d = make_contract_details(line, {a.vorname, a.name, a.anschrift1, a.plz, a.stadt}, random);
      const auto age_days = random.between(30, 3650);
      const DateTime beginn = day_plus(today, -age_days);
      const bool ends = random.chance(10);
      // Yearly contracts run to the next anniversary; ended ones expired at an earlier one.
      const std::int64_t years = age_days / 365 + (ends ? 0 : 1);
      // Adds a day for every four years to allow for leap years. A contract 800 days old that
      // still runs gets 3 years, 1095 days from its start and so 295 ahead; an ended one gets 2
      // years, which was 70 days ago.
      const DateTime ablauf = day_plus(beginn, years * 365 + years / 4);
      // Repeated entries set the odds: half of the contracts get 12, and the other values one
      // sixth each.
      static constexpr std::int64_t kModes[] = {12, 12, 12, 6, 3, 1};
      const std::int64_t zahlweise = random.pick(kModes);
      // Last year's premium is 95 to 100 % of this year's, in whole cents: 200.00 at 97 gives
      // 19400, then 194.00.
      const double vorjahr = std::round(d.beitrag * (95.0 + static_cast<double>(random.between(0, 5)))) / 100.0;

      RecordBuilder r(def);
      r.number("LftNr", a.lft_nr).number("VertNr", vert_nr);
      r.number("Gesell", company.gesell).number("Sparte", line.sparte);
      r.set("Beginn", beginn).set("Ablauf", ablauf);
      r.text("Scheinnr", d.scheinnr).text("Objekt", d.objekt).text("Wert", d.wert).text("Deckung", d.deckung);
      r.set("Beitrag", d.beitrag).set("Vorbeitrag", vorjahr);
      r.number("Kuendig", random.chance(85) ? 3 : 1).number("HaftMonat", random.chance(80) ? 0 : 12);
      r.number("Zahlweise", zahlweise);
      r.number("Mitarbeiter", a.mitarbeiter);
      r.number("Mitanderer",
               random.chance(70) ? 0 : employees[static_cast<std::size_t>(random.below(employees.size()))].nummer);
      r.text("Risiken", d.risiken);
      for (std::size_t i = 0; i < d.risk_values.size(); ++i)
        r.text("RisikoFeld" + std::to_string(i + 1), d.risk_values[i]);
      r.set("Gewerbe", a.gewerbe).set("Inkasso", random.chance(30)).set("Antrag", random.chance(5));
      // An ended contract is not active; the chance of a running one being inactive is drawn only
      // when it has not ended.
      r.set("Fremd", random.chance(8)).set("Endet", ends).set("Aktiv", !ends && !random.chance(4));
      // Bounded by the contract's age, so the last change does not lie before its start.
      const auto changed_days_ago = random.between(0, std::min<std::int64_t>(age_days, 700));
      // The hour comes from the day count and falls between 9 and 17 without another draw: 20 days
      // ago gives 9 + 2, so 11:15.
      r.set("AktDatum", at(day_plus(today, -changed_days_ago), 9 + static_cast<int>(changed_days_ago % 9), 15));
      out.push_back(r.take());
    }
  }
  return out;  // customers in address order, contracts numbered within: key order
}

// ---------------------------------------------------------------- documents and their files

std::vector<std::string> letter_lines(const Address& a, std::string_view subject, DateTime datum, DemoRandom& random) {
  std::vector<std::string> lines = {"Versicherungsbüro Sonnenschein · Marktplatz 3 · 88662 Überlingen", ""};
  // An empty first name marks a firm here, which is addressed by its name alone.
  lines.push_back(a.vorname.empty() ? a.name : a.anrede + " " + a.vorname + " " + a.name);
  if (!a.anschrift1.empty()) lines.push_back(a.anschrift1);
  lines.push_back(a.plz + " " + a.stadt);
  lines.push_back("");
  lines.push_back("Überlingen, " + format_short_date(datum));
  lines.push_back("");
  lines.push_back("Betreff: " + std::string(subject));
  lines.push_back("");
  lines.push_back(salutation(a));
  lines.push_back("");
  const int sentences = static_cast<int>(random.between(2, 4));
  for (int i = 0; i < sentences; ++i) {
    std::string sentence(random.pick(letter_sentences()));
    // The first sentence keeps its small letter because it follows the comma of the salutation.
    // The sum works for ASCII letters only.
    if (i > 0) sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');  // all start with a lower-case letter
    lines.push_back(sentence);
  }
  lines.insert(lines.end(), {"", "Mit freundlichen Grüßen", "", "Ihr Versicherungsbüro Sonnenschein",
                             "Tel. 07551 / 93 12 0 · info@sonnenschein-versicherungen.de"});
  return lines;
}

std::size_t file_size_for(DemoRandom& random, std::string_view art) {
  const auto roll = random.between(1, 100);
  // A target of 0 leaves a PDF or RTF at the size of one rendering. A text is cut to its target,
  // so it gets a small size of its own instead of becoming empty.
  if (roll <= 10) return art == "TXT" ? static_cast<std::size_t>(random.between(3, 200)) : 0;  // as small as it gets
  if (roll <= 70) return static_cast<std::size_t>(random.between(1000, 8000));
  if (roll <= 95) return static_cast<std::size_t>(random.between(8000, 30000));
  return static_cast<std::size_t>(random.between(30000, 100000));
}

std::string_view pick_art(DemoRandom& random) {
  const auto roll = random.between(1, 100);
  // The limits are cumulative: 50 % PDF, 30 % DOC and 20 % TXT.
  return roll <= 50 ? "PDF" : roll <= 80 ? "DOC" : "TXT";
}

void make_documents(DemoOffice& office, const DemoFigures& figures, DemoScale scale,
                    const std::vector<Address>& addresses, DateTime today, DemoRandom& random) {
  const TableDef def = office::documents_table();
  std::vector<const Address*> customers, prospects;
  for (const Address& a : addresses) (a.kunden_nr > 0 ? customers : prospects).push_back(&a);
  // Documents are first counted per address and made afterwards in address order, so the records
  // come out sorted by address and number, with numbers starting at 1.
  std::vector<int> per_address(addresses.size());
  for (int i = 0; i < figures.documents; ++i) {
    const bool customer = prospects.empty() || random.chance(85);
    const Address& a = customer ? *random.pick(customers) : *random.pick(prospects);
    ++per_address[static_cast<std::size_t>(a.lft_nr - 1)];
  }
  // The large office shares a pool of contents, 16 of each kind; the small one has its own
  // content for every document.
  const bool pooled = scale == DemoScale::Large;
  // Maps a document kind to positions in office.contents, not to the contents themselves, so files
  // can share one.
  std::map<std::string_view, std::vector<std::size_t>> pool;
  if (pooled) {
    Address sample;
    sample.anrede = "Frau";
    sample.vorname = "Erika";
    sample.name = "Mustermann";
    sample.anschrift1 = "Musterstraße 1";
    sample.plz = "88662";
    sample.stadt = "Überlingen";
    for (std::string_view art : {std::string_view("PDF"), std::string_view("DOC"), std::string_view("TXT")}) {
      for (int i = 0; i < 16; ++i) {
        const std::string_view subject = random.pick(document_subjects());
        // The sample letters are dated 30 days apart, from today back to 450 days ago.
        const auto lines = letter_lines(sample, subject, day_plus(today, -i * 30), random);
        pool[art].push_back(office.contents.size());
        office.contents.push_back(make_document(art, lines, file_size_for(random, art)));
      }
    }
  }
  for (const Address& a : addresses) {
    for (int nummer = 1; nummer <= per_address[static_cast<std::size_t>(a.lft_nr - 1)]; ++nummer) {
      const std::string_view art = pick_art(random);
      std::string subject(random.pick(document_subjects()));
      const DateTime datum = day_plus(today, -random.between(0, 1825));
      // The year is added before the letter is made, so the subject in the record and the one in
      // the letter agree.
      if (random.chance(30)) subject += " " + std::to_string(civil_date(datum).year);
      RecordBuilder r(def);
      r.number("LftNr", a.lft_nr).number("Nummer", nummer).set("Datum", datum);
      r.text("Art", art).text("Betreff", subject);
      office.documents.push_back(r.take());
      std::size_t content = 0;
      if (pooled) {
        content = random.pick(pool[art]);
      } else {
        content = office.contents.size();
        office.contents.push_back(
            make_document(art, letter_lines(a, subject, datum, random), file_size_for(random, art)));
      }
      office.files.push_back({tessaro::office::document_file_name(a.lft_nr, nummer, art), content});
    }
  }
}

// ---------------------------------------------------------------- change journal

std::vector<Record> make_journal(const DemoOffice& office, DateTime today) {
  const TableDef def = office::journal_table();
  std::vector<Record> out;
  std::int64_t id = 1;
  // The first few customers' last address changes and contract saves through the web module.
  for (std::size_t i = 0; i < office.contracts.size() && i < 12; i += 4) {
    const Record& contract = office.contracts[i];
    // Reads by position: the contracts table must have the address number first and the contract
    // number second, both as integers, or std::get throws.
    const auto lft_nr = std::get<std::int64_t>(contract[0]);
    const auto vert_nr = std::get<std::int64_t>(contract[1]);
    RecordBuilder address(def);
    address.number("ID", id++).number("LftNr", lft_nr).text("Bezeichnung", "Adresse").number("Nummer", 1);
    // The address change lies a day before the contract save: 3 and 2 days ago for the first
    // contract, 7 and 6 for the next. Later IDs therefore carry older dates from one contract to
    // the next.
    address.text("Benutzer", kDemoUser).set("Datum", at(day_plus(today, -static_cast<std::int64_t>(i) - 3), 10, 5));
    out.push_back(address.take());
    RecordBuilder saved(def);
    saved.number("ID", id++).number("LftNr", lft_nr).text("Bezeichnung", "Vertrag").number("Nummer", vert_nr);
    saved.text("Benutzer", i == 4 ? "Meier" : kDemoUser)
        .set("Datum", at(day_plus(today, -static_cast<std::int64_t>(i) - 2), 14, 40));
    out.push_back(saved.take());
  }
  return out;
}

}  // namespace

DemoFigures demo_figures(DemoScale scale, int factor) {
  // The large office comes in one size, so a factor other than 1 is refused for it, as are factors
  // outside 1 to kMaxDemoFactor.
  if (factor < 1 || factor > kMaxDemoFactor || (scale == DemoScale::Large && factor != 1))
    throw std::invalid_argument("demo office: factor " + std::to_string(factor) + " is not possible");
  if (scale == DemoScale::Large) return {50, 20000, 5000, 100000, 20000, 30000};
  return {5 * factor, 200 * factor, 60 * factor, 1000 * factor, 200 * factor, 300 * factor};
}

DemoOffice build_demo_office(const DemoOptions& options) {
  const DemoFigures figures = demo_figures(options.scale, options.factor);
  // Drops the time of day, so that day offsets land on whole days and comparisons with today work
  // by date.
  const DateTime today = date_part(options.today);
  DemoRandom random(options.seed);
  DemoOffice office;
  office.year = options.year != 0 ? options.year : civil_date(today).year;

  const std::vector<Employee> employees = make_employees(figures);
  const TableDef employees_def = office::employees_table();
  for (const Employee& e : employees) {
    RecordBuilder r(employees_def);
    r.number("Nummer", e.nummer).text("Name", e.name).text("Pass", e.pass);
    r.number("Prio", e.prio).number("KundeVon", e.kunde_von).number("KundeBis", e.kunde_bis);
    office.employees.push_back(r.take());
  }

  std::vector<Address> addresses = plan_addresses(figures, employees, random);
  const TableDef addresses_def = office::addresses_table();
  office.addresses.reserve(addresses.size());
  // Completes the planned addresses in place. This loop must finish before the makers below, which
  // copy names and streets out of `addresses`.
  for (Address& a : addresses) office.addresses.push_back(make_address_record(a, today, random, addresses_def));

  office.appointments = make_appointments(figures, options.scale, employees, addresses, today, random);
  office.companies = make_companies();
  office.contracts = make_contracts(figures, employees, addresses, today, random);
  make_documents(office, figures, options.scale, addresses, today, random);
  // Reads the finished contracts, so it has to come after them.
  office.journal = make_journal(office, today);
  return office;
}

std::string data_folder_text(const std::filesystem::path& dir) {
  std::string text = dir.generic_string();
  // A slash is added only where none ends the path: "demo" and "demo/" both give "demo/".
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

std::string year_folder_text(const std::filesystem::path& dir, int year) {
  return data_folder_text(dir) + std::to_string(year) + "/";
}

void write_demo_office(const DemoOffice& office, paradox::Storage& storage, const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path post = dir / "post";
  // The folders must exist before tables and files go into them; create_directories accepts those
  // already there.
  fs::create_directories(dir / std::to_string(office.year));
  fs::create_directories(post);

  const std::string data = data_folder_text(dir);
  const std::string year = year_folder_text(dir, office.year);
  storage.create(data, "Mitarb.db", office::employees_table(), office.employees);
  storage.create(data, "Adressen.db", office::addresses_table(), office.addresses);
  storage.create(data, "Termin.db", office::appointments_table(), office.appointments);
  storage.create(data, "post.db", office::documents_table(), office.documents);
  // Contracts and companies go into the folder of the year, the other tables into the data folder
  // itself.
  storage.create(year, "vertrags.db", office::contracts_table(), office.contracts);
  storage.create(year, "gesell.db", office::companies_table(), office.companies);
  storage.create(data, "Webline.db", office::journal_table(), office.journal);

  // A content shared by several documents is written once and linked under the other names.
  std::map<std::size_t, fs::path> written;
  for (const DemoFile& file : office.files) {
    const fs::path path = post / file.name;
    // An old file may be a hard link that shares its data with other names, and writing into it
    // would change them all. Creating a link also fails while the name exists. Removing a file
    // that is not there is no error.
    fs::remove(path);
    if (auto first = written.find(file.content); first != written.end()) {
      // The error code keeps a failed link from throwing, for example on a file system without
      // hard links; the content is then written as a separate file.
      std::error_code linked;
      fs::create_hard_link(first->second, path, linked);
      if (!linked) continue;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string& content = office.contents.at(file.content);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // The flush also reports a file that could not be opened and a write that failed earlier, so
    // one check covers all three steps.
    if (!out.flush())
      throw fs::filesystem_error("cannot write document file", path, std::make_error_code(std::errc::io_error));
    // After a failed link the position is already in the map, and emplace keeps the first path.
    written.emplace(file.content, path);
  }
}

}  // namespace tessaro::demo
