// agendo: the CGI program the web server runs once per request. It reads the request from the
// environment and standard input, runs the web module over the office's Paradox tables and
// writes the answer to standard output. Whatever goes wrong becomes the error answer.
#include <filesystem>
#include <iostream>

#include "agendo/common/errors.h"
#include "agendo/common/settings_file.h"
#include "agendo/layers/table/storage.h"
#include "agendo/layers/web/request.h"
#include "agendo/layers/web/response.h"
#include "agendo/module/customer_info_module.h"
#include "agendo/module/request_clock.h"

namespace {

// The folder of the running program file, with its trailing separator ("" when unknown).
std::string program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || program.empty()) return {};
  return program.parent_path().string() + "/";
}

agendo::web::Response answer() {
  try {
    agendo::ModuleOptions options;
    options.now = agendo::request_clock();
    options.settings = agendo::load_settings();
    options.program_folder = program_folder();
    const agendo::web::Request request =
        agendo::web::read_cgi_request(agendo::web::cgi_variables_from_environment(), std::cin);
    const auto storage = agendo::table::make_paradox_storage();
    return agendo::serve_request(*storage, options, request);
  } catch (const std::exception& error) {
    return agendo::web::error_response(error);
  } catch (...) {
    return agendo::web::error_response(agendo::Error("Unknown error"));
  }
}

}  // namespace

int main() {
  const agendo::web::Response response = answer();
  try {
    agendo::web::write_cgi_response(response, std::cout);
  } catch (...) {
    return 1;  // the web server went away; nothing more to say
  }
  return 0;
}
