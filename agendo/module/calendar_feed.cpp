/*
 * Computes and checks the secrets of the calendar feeds and builds the address and the HTML block
 * that show them. No secret is stored: it follows from the key, the employee and a generation
 * number, and only the generations are kept in a file. Reading them takes no lock, since a writer
 * swaps in a complete new file, while a renewal holds a lock from its reading to its writing. The
 * address built from server and secret goes on to the HTML block, where an empty url means that
 * the server's name is unknown.
 */
#include "agendo/module/calendar_feed.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "agendo/module/hmac_sha256.h"
#include "agendo/web/html.h"
#include "common/errors.h"

namespace tessaro::agendo {

namespace {

std::string base64url(const Sha256Digest& bytes) {
  // Four characters for each three bytes begun, plus the NUL that EVP_EncodeBlock writes: 32 bytes
  // give 4 * 11 + 1 = 45. One of the 44 characters is padding, which leaves 43.
  unsigned char text[4 * ((sizeof bytes + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(text, bytes.data(), static_cast<int>(bytes.size()));
  std::string out(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // In a query "+" is read as a blank and "/" separates paths; "-" and "_" need no escaping.
  for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return out;
}

using Generations = std::map<std::int64_t, std::int64_t>;

// Empty text is damage too, so a line "7 " with nothing after the blank throws.
std::int64_t number_of(std::string_view text) {
  const std::optional<std::int64_t> value = whole_number(text);
  if (!value) throw FileError("The calendar feed file of the state folder is damaged.");
  return *value;
}

Generations read_generations(const std::filesystem::path& file) {
  Generations generations;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code error;
    // Only a file that is clearly absent counts as empty. If it exists but does not open, or the
    // test itself fails, going on would put everyone back to generation 0.
    if (!std::filesystem::exists(file, error) && !error) return generations;
    throw FileError("The calendar feed file of the state folder cannot be read.");
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Split at the first blank: "7 2" gives 7 and 2, while "7  2" leaves " 2", which number_of
    // refuses. If an employee stands there twice, the later line counts.
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) throw FileError("The calendar feed file of the state folder is damaged.");
    generations[number_of(std::string_view(line).substr(0, blank))] =
        number_of(std::string_view(line).substr(blank + 1));
  }
  // getline stops at the end and on a read error alike; without this test a half-read file would
  // pass for a whole one.
  if (in.bad()) throw FileError("The calendar feed file of the state folder cannot be read.");
  return generations;
}

// The whole file replaced at once: written to a file of its own, synced, renamed over the old.
void write_generations(const std::filesystem::path& file, const Generations& generations) {
  std::ostringstream text;
  for (const auto& [employee, generation] : generations) text << employee << ' ' << generation << '\n';
  const std::string bytes = text.str();
  // In the same folder, so that the rename stays within one file system. The fixed name is enough
  // because renew, the only caller, holds the lock.
  const std::filesystem::path temporary = file.string() + ".neu";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw FileError("The calendar feed file of the state folder cannot be written.");
  // A short write counts as failure. The sync comes before the rename, so that the real name never
  // points to bytes not yet written out.
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fsync(fd) == 0;
  // A statement of its own, so that the descriptor is closed even when writing failed.
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    throw FileError("The calendar feed file of the state folder cannot be written.");
  }
}

// An exclusive lock held while the generations are read, raised and written back.
class FileLock {
 public:
  // Waits until another holder lets go. flock belongs to the opened file, and each FileLock opens
  // it anew, so threads of one process shut each other out as well.
  explicit FileLock(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) {
      // The destructor does not run when a constructor throws.
      if (fd_ >= 0) ::close(fd_);
      throw FileError("The calendar feed file of the state folder cannot be locked.");
    }
  }
  // Closing releases the lock; the lock file itself stays.
  ~FileLock() { ::close(fd_); }
  // A copy would close the same descriptor twice.
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

std::string host_text(std::string_view name) {
  // An IPv6 address stands in brackets in a URL.
  return name.find(':') != std::string_view::npos && name.front() != '[' ? "[" + std::string(name) + "]"
                                                                         : std::string(name);
}

}  // namespace

// The line feed between the numbers keeps employee 1, generation 12 apart from employee 11,
// generation 2; without it both would read "112".
std::string feed_secret(const SessionKey& key, std::int64_t employee, std::int64_t generation) {
  const std::string employee_text = std::to_string(employee);
  const std::string generation_text = std::to_string(generation);
  // Its own purpose in the MAC, so that no session token is ever a feed secret or the reverse.
  return base64url(hmac_sha256(key, {"Tessaro calendar feed\n", employee_text, "\n", generation_text}));
}

bool feed_secret_matches(const SessionKey& key, std::int64_t employee, std::int64_t generation,
                         std::string_view given) {
  const std::string expected = feed_secret(key, employee, generation);
  // Leaving early tells nothing, as secrets all have the same length.
  if (given.size() != expected.size()) return false;
  return same_bytes({reinterpret_cast<const std::uint8_t*>(expected.data()), expected.size()},
                    {reinterpret_cast<const std::uint8_t*>(given.data()), given.size()});
}

std::int64_t FeedGenerations::of(std::int64_t employee) const {
  const Generations generations = read_generations(file_);
  const auto found = generations.find(employee);
  return found == generations.end() ? 0 : found->second;
}

std::int64_t FeedGenerations::renew(std::int64_t employee) {
  // The lock is on a file of its own because the rename replaces the data file: a lock on that
  // would stay with the old one while the next process locked the new.
  const FileLock lock(file_.string() + ".lock");
  Generations generations = read_generations(file_);
  // An employee without a line starts at 0 here, so the first renewal returns 1.
  const std::int64_t generation = generations[employee] + 1;
  generations[employee] = generation;
  write_generations(file_, generations);
  return generation;
}

FeedAddress feed_address(const FeedServer& server, std::optional<int> https_port, std::int64_t employee,
                         std::string_view secret) {
  FeedAddress address;
  if (server.name.empty()) return address;
  address.https = https_port.has_value() || server.https;
  // The configured HTTPS port wins over the request's port: 8443 with "8080" gives ":8443".
  const std::string port = https_port ? std::to_string(*https_port) : server.port;
  // Left out only where it is usual for the scheme: 443 under https, 80 under http.
  const bool default_port = port.empty() || port == (address.https ? "443" : "80");
  const std::string rest = host_text(server.name) + (default_port ? "" : ":" + port) +
                           (server.script_name.empty() ? "/scripts/agendo.exe" : server.script_name) +
                           "/kalender?n=" + std::to_string(employee) + "&k=" + std::string(secret);
  address.url = (address.https ? "https://" : "http://") + rest;
  address.webcal = "webcal://" + rest;
  return address;
}

std::string subscription_html(const FeedAddress& address) {
  if (address.url.empty())
    return "<p class=\"warnung\">Die Adresse des Servers ist nicht bekannt; bitte den Administrator fragen.</p>";
  // Escaping matters even for a well-formed address, as the ampersand before "k=" stands in an
  // attribute.
  std::string html = "<p><a class=\"button\" href=\"" + escape_attribute(address.webcal) +
                     "\">Im Kalender des Telefons abonnieren</a></p>"
                     "<p><label for=\"Kalenderadresse\">Adresse zum Abonnieren:</label><br>"
                     "<input type=\"text\" id=\"Kalenderadresse\" class=\"kalenderadresse\" readonly value=\"" +
                     escape_attribute(address.url) + "\"></p>";
  if (!address.https)
    html +=
        "<p class=\"warnung\">Dieser Server ist nicht über HTTPS erreichbar: die Adresse ginge unverschlüsselt "
        "über das Netz. Bitte den Administrator, HTTPS einzuschalten (HttpsPort).</p>";
  return html;
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  // from_chars would accept a leading minus, hence the test of the first character. "4x" fails
  // because parsing stops before the end, and a number too large for int64_t fails with an error;
  // "007" passes as 7.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tessaro::agendo
