#include "agendo/module/action_table.h"

#include "common/errors.h"
#include "agendo/module/customer_info_module.h"
#include "paradox/storage.h"

namespace tessaro::agendo {

namespace {

using Action = void (TCustomerInfoModule::*)(const web::Request&, web::Response&);

web::ActionHandler bind_action(TCustomerInfoModule& module, Action action) {
  return
      [&module, action](const web::Request& request, web::Response& response) { (module.*action)(request, response); };
}

}  // namespace

std::vector<web::ActionItem> make_action_table(TCustomerInfoModule& module) {
  // "/customerlist" and "/dokument" have neither handler nor producer: they reach the default
  // item, the main action. The producers named for the other items are never used: every
  // handler assigns the answer itself.
  return {
      {"Kunden", "/customerlist", false, nullptr, nullptr},
      {"Redirect", "/redirect", false, bind_action(module, &TCustomerInfoModule::CustomerInfoModuleRedirectAction),
       nullptr},
      {"Termin", "/Tessaro", true, bind_action(module, &TCustomerInfoModule::CustomerInfoModuleTerminAction), nullptr},
      {"root", "/root", false, bind_action(module, &TCustomerInfoModule::CustomerInfoModulerootAction), nullptr},
      {"Aendern", "/aendern", false, bind_action(module, &TCustomerInfoModule::CustomerInfoModuleAendernAction),
       nullptr},
      {"Neuertermin", "/neuertermin", false,
       bind_action(module, &TCustomerInfoModule::CustomerInfoModuleNeuerterminAction), nullptr},
      {"dokument", "/dokument", false, nullptr, nullptr},
      {"Kalender", "/kalender", false, bind_action(module, &TCustomerInfoModule::CalendarFeedAction), nullptr},
      {"Kalendereintrag", "/kalendereintrag", false, bind_action(module, &TCustomerInfoModule::CalendarEntryAction),
       nullptr},
  };
}

void TCustomerInfoModule::handle(const web::Request& request, web::Response& response) {
  web::dispatch(actions_, request, response);
}

void TCustomerInfoModule::CustomerInfoModuleRedirectAction(const web::Request&, web::Response& response) {
  response.redirect(options_.settings.MakerUrl);
}

web::Response serve_request(table::Storage& storage, const ModuleOptions& options, const web::Request& request) {
  try {
    const std::size_t shortened = paradox::files_shortened_while_mapped();
    TCustomerInfoModule module(storage, options);
    web::Response response;
    module.handle(request, response);
    // A table file shortened by another program while it was read gives zeros where it lost
    // bytes: a page made from them is not shown.
    if (paradox::files_shortened_while_mapped() != shortened)
      throw DatabaseError("A table file was shortened by another program while it was read; please try again.");
    return response;
  } catch (const std::exception& error) {
    return web::error_response(error);
  } catch (...) {
    return web::error_response(Error("Unknown error"));
  }
}

}  // namespace tessaro::agendo
