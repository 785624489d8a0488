#pragma once
// The web server's configuration, written from the template conf/httpd.def as conf/httpd.conf.
// The template carries placeholders that are replaced one after the other, each time every
// occurrence, case-sensitively:
//   "/brisel"          -> the server folder's path without its trailing "/"
//   "192.168.178.21"   -> the listen address
//   ":80"              -> ":" + the port (so ":8080" in the template becomes ":<port>80")
//   "@TESSARO_CONFIG@" -> the settings file in use (passed to the web module with SetEnv)
//   "@HTTPS_PORT@", "@CERTIFICATE_FILE@", "@CERTIFICATE_KEY_FILE@" -> HTTPS (in the template's
//                         <IfDefine TessaroHttps> block, which only an HTTPS start turns on)
//   "@TESSARO_DOCUMENTS@" -> the office's documents folder (the only folder the web server may
//                         send downloads from), a double quote in it written as \"
//   "@SERVER_NAME@"    -> the address clients reach the server on (the listen address, or the
//                         machine's address when it listens on all); the redirect to HTTPS uses it
//   "@TESSARO_STATE@", "@TESSARO_LOGS@" -> the web module's state and log folders
// The files and folders after the port stand in double quotes in the template: a double quote in
// them is written as \".
#include <QString>

#include <optional>
#include <stdexcept>

namespace launcher {

inline constexpr QLatin1StringView kPathPlaceholder("/brisel");
inline constexpr QLatin1StringView kAddressPlaceholder("192.168.178.21");
inline constexpr QLatin1StringView kPortPlaceholder(":80");
inline constexpr QLatin1StringView kSettingsPlaceholder("@TESSARO_CONFIG@");
inline constexpr QLatin1StringView kHttpsPortPlaceholder("@HTTPS_PORT@");
inline constexpr QLatin1StringView kCertificatePlaceholder("@CERTIFICATE_FILE@");
inline constexpr QLatin1StringView kCertificateKeyPlaceholder("@CERTIFICATE_KEY_FILE@");
inline constexpr QLatin1StringView kDocumentsPlaceholder("@TESSARO_DOCUMENTS@");
inline constexpr QLatin1StringView kServerNamePlaceholder("@SERVER_NAME@");
inline constexpr QLatin1StringView kStatePlaceholder("@TESSARO_STATE@");
inline constexpr QLatin1StringView kLogsPlaceholder("@TESSARO_LOGS@");

struct ConfigValues {
  QString server_folder_path;  // without trailing "/"
  QString listen_address;
  int port = 80;
  QString settings_file;
  int https_port = 0;  // 0: no HTTPS (the placeholders become "0" and "")
  QString certificate_file{};
  QString certificate_key_file{};
  QString documents_folder{};
  QString server_name{};
  QString state_folder{};
  QString logs_folder{};
};

// The documents folder of the office as the web module finds it: "post" in the data folder DATEN
// (backslashes read as "/", a relative path from the web module's folder `scripts_folder`, names
// matched without regard to case), or in "<scripts_folder>/daten" without DATEN; its real path
// when it exists. Without a trailing "/".
QString documents_folder(const std::optional<QString>& data_folder, const QString& scripts_folder);

// A file that could not be read; what() is the message shown to the user.
class FileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The whole template text; throws FileOpenError.
QString read_config_template(const QString& path);

// The replacements, in the order of the list above (so that no value is replaced again).
QString fill_server_config(QString text, const ConfigValues& values);

// Every line break (LF, CR LF or a lone CR) as CR LF.
QString with_crlf_line_ends(const QString& text);

// Replaces the file with the text (CR LF line ends, UTF-8) in one step. Returns why it could
// not be written (the former file then stays as it was), empty when it was.
QString write_server_config(const QString& path, const QString& text);

// The folder path without its trailing "/" (the root folder stays "/").
QString without_trailing_separator(const QString& folder);

}  // namespace launcher
