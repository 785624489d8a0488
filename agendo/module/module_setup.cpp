// The module's set-up: folders from the settings file, the database session, the tables bound
// to their folders, the year folder of the contracts, the request state's start values.
#include <string>

#include "common/files.h"
#include "agendo/module/action_table.h"
#include "agendo/module/builtin_templates.h"
#include "agendo/module/customer_info_module.h"

namespace tessaro::agendo {

namespace {

constexpr int kLastYearSearched = 2000;

template <typename Handler>
web::TagHandler bind_tags(TCustomerInfoModule* module, Handler handler) {
  return [module, handler](std::string_view tag, std::string_view params) { return (module->*handler)(tag, params); };
}

}  // namespace

TCustomerInfoModule::TCustomerInfoModule(table::Storage& storage, ModuleOptions options)
    : options_(std::move(options)),
      session_(storage),
      tables_(session_),
      ctx_{options_.settings, folders_, state_, tables_, options_.now},
      Root(root_template(), bind_tags(this, &TCustomerInfoModule::RootHTMLTag)),
      Termin(termin_template(), bind_tags(this, &TCustomerInfoModule::TerminHTMLTag)),
      Kunde(kunde_template(), bind_tags(this, &TCustomerInfoModule::KundeHTMLTag)),
      Adressen(adressen_template(), bind_tags(this, &TCustomerInfoModule::KundeHTMLTag)),
      Aendern("", bind_tags(this, &TCustomerInfoModule::AendernHTMLTag)),
      Ntermin("", bind_tags(this, &TCustomerInfoModule::NterminHTMLTag)),
      actions_(make_action_table(*this)) {
  WebModuleCreate();
}

void TCustomerInfoModule::WebModuleCreate() {
  folders_.DataFolder = options_.program_folder + "daten";
  folders_.TableFolder.clear();
  // The data folder is used exactly as stored: no separator added or removed.
  if (options_.settings.DataFolder) {
    folders_.TableFolder = *options_.settings.DataFolder;
    folders_.DataFolder = *options_.settings.DataFolder;
  }

  session_.set_today(options_.now);
  session_.set_network_folder(folders_.DataFolder);
  if (!options_.settings.TablePassword.empty()) session_.add_password(options_.settings.TablePassword);
  session_.add_standard_alias("Datenbank", folders_.DataFolder, "PARADOX");

  for (table::Table* undated : {&tables_.Table1, &tables_.Table2, &tables_.Table3, &tables_.Table4})
    undated->set_database_name(folders_.TableFolder);
  folders_.YearFolder = folders_.TableFolder + std::to_string(year_of_contracts()) + "\\";
  tables_.Table5.set_database_name(folders_.YearFolder);
  tables_.Table6.set_database_name(folders_.YearFolder);
  tables_.Table7.set_database_name(folders_.DataFolder);

  state_.CurrentLftNr = 0;
  state_.SelectedFrom = 0;
  state_.SelectedTo = 99999;
  state_.CustomerFrom = 0;
  state_.CustomerTo = 99999;
  use_template_if_present(Root, "formulare/login.htm");
  state_.RangeBegin = today();
  state_.RangeEnd = DateTime{today().days + 30};
}

// Newest first, from next year down to 2000: the first year folder that holds the contract
// table. None: 2000 (or the first year tried, when the clock stands before 2000).
int TCustomerInfoModule::year_of_contracts() const {
  int year = civil_date(options_.now).year + 1;
  while (!local_file_exists(folders_.TableFolder + std::to_string(year) + "\\vertrags.db") && year > kLastYearSearched)
    --year;
  return year;
}

std::string TCustomerInfoModule::local_path(std::string_view name) const {
  const std::string slashed = to_slash_path(name);
  if (options_.work_folder.empty() || (!slashed.empty() && slashed.front() == '/')) return std::string(name);
  return options_.work_folder + "/" + std::string(name);
}

namespace {

std::string in_folder(const std::string& folder, std::string_view name) {
  return resolve_for_create(folder + (folder.ends_with('/') ? "" : "/") + std::string(name)).string();
}

}  // namespace

std::string TCustomerInfoModule::state_path(std::string_view name) const {
  return options_.state_folder.empty() ? resolve_for_create(local_path(name)).string()
                                       : in_folder(options_.state_folder, name);
}

std::string TCustomerInfoModule::logs_path(std::string_view name) const {
  return options_.logs_folder.empty() ? resolve_for_create(local_path(name)).string()
                                      : in_folder(options_.logs_folder, name);
}

bool TCustomerInfoModule::local_file_exists(std::string_view name) const {
  const auto found = resolve_nocase(local_path(name));
  std::error_code error;
  return found && std::filesystem::is_regular_file(*found, error);
}

void TCustomerInfoModule::use_template_if_present(web::PageProducer& producer, std::string_view name) {
  if (local_file_exists(name)) producer.set_template_file(local_path(name));
}

void TCustomerInfoModule::use_template(web::PageProducer& producer, std::string_view name) {
  producer.set_template_file(local_path(name));
}

}  // namespace tessaro::agendo
