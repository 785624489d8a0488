// agendo: the CGI program the web server runs once per request. It reads the request from the
// environment and standard input, runs the web module over the office's Paradox tables and
// writes the answer, with the security headers, to standard output. Whatever goes wrong becomes
// the error answer.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "common/errors.h"
#include "common/settings_file.h"
#include "agendo/table/storage.h"
#include "agendo/web/answer_pipe.h"
#include "agendo/web/process_limits.h"
#include "agendo/web/request.h"
#include "agendo/web/response.h"
#include "agendo/web/server_sendfile.h"
#include "agendo/web/security_headers.h"
#include "agendo/module/content_policy.h"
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

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

tessaro::agendo::web::Response answer() {
  try {
    tessaro::agendo::ModuleOptions options;
    options.now = tessaro::agendo::request_clock();
    options.unix_time = static_cast<std::int64_t>(std::time(nullptr));
    options.settings = tessaro::load_settings();
    // A settings file that exists but cannot be read would silently mean "no data folder".
    if (const tessaro::SettingsProblem* error = options.settings.error_of("")) throw tessaro::FileError(error->message);
    options.program_folder = program_folder();
    // Where the web server's configuration keeps the program's own state and its access log
    // (outside the folders it serves or runs); unset: the current folder.
    options.state_folder = environment_value("TESSARO_STATE");
    options.logs_folder = environment_value("TESSARO_LOGS");
    const tessaro::agendo::web::Request request =
        tessaro::agendo::web::read_cgi_request(tessaro::agendo::web::cgi_variables_from_environment(), std::cin);
    // The storage keeps the read locks of the request's tables; it goes here, before the answer
    // is written, so that a slow client holds no lock.
    const auto storage =
        tessaro::agendo::table::make_paradox_storage(nullptr, tessaro::agendo::table::ReadLocks::UntilDestroyed);
    return tessaro::agendo::serve_request(*storage, options, request);
  } catch (const std::exception& error) {
    return tessaro::agendo::web::error_response(error);
  } catch (...) {
    return tessaro::agendo::web::error_response(tessaro::Error("Unknown error"));
  }
}

// Every answer, error answers too, carries the security headers, whatever web server runs the
// program.
tessaro::agendo::web::Response with_security_headers(tessaro::agendo::web::Response response) {
  tessaro::agendo::web::add_security_headers(response, {tessaro::agendo::kContentSecurityPolicy,
                                                        tessaro::agendo::web::https_from_environment()});
  return response;
}

// The answer for a request whose CPU time runs out, as the program writes it.
std::string out_of_cpu_answer() {
  std::ostringstream out;
  tessaro::agendo::web::write_cgi_response(with_security_headers(tessaro::agendo::web::error_response(
                                               tessaro::OutOfResources("CPU time limit of the request reached"))),
                                           out);
  return out.str();
}

}  // namespace

int main() {
  // No request may keep a core busy or take the machine's memory, whatever it meets.
  tessaro::agendo::web::apply_process_limits(tessaro::agendo::web::kRequestLimits, out_of_cpu_answer());
  const tessaro::agendo::web::Response response = with_security_headers(answer());
  tessaro::agendo::web::mark_answer_started();
  const auto& file = response.content_file();
  tessaro::agendo::web::make_room_for_answer(STDOUT_FILENO,
                                             file ? static_cast<std::size_t>(std::max<std::int64_t>(file->size(), 0))
                                                  : response.content().size());
  try {
    tessaro::agendo::web::write_cgi_response(response, std::cout, STDOUT_FILENO,
                                             tessaro::agendo::web::server_file_sending_from_environment());
  } catch (...) {
    return 1;  // the web server went away; nothing more to say
  }
  return 0;
}
