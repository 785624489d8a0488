#pragma once
// The web server's configuration, written from the template conf/httpd.def as conf/httpd.conf.
// The template carries placeholders that are replaced one after the other, each time every
// occurrence, case-sensitively:
//   "/brisel"          -> the server folder's path without its trailing "/"
//   "192.168.178.21"   -> the listen address
//   ":80"              -> ":" + the port (so ":8080" in the template becomes ":<port>80")
//   "@TESSARO_CONFIG@" -> the settings file in use (passed to the web module with SetEnv)
//   "@TESSARO_DOCUMENTS@" -> the office's documents folder (the only folder the web server may
//                         send downloads from), a double quote in it written as \"
#include <QString>

#include <optional>
#include <stdexcept>

namespace launcher {

inline constexpr QLatin1StringView kPathPlaceholder("/brisel");
inline constexpr QLatin1StringView kAddressPlaceholder("192.168.178.21");
inline constexpr QLatin1StringView kPortPlaceholder(":80");
inline constexpr QLatin1StringView kSettingsPlaceholder("@TESSARO_CONFIG@");
inline constexpr QLatin1StringView kDocumentsPlaceholder("@TESSARO_DOCUMENTS@");

struct ConfigValues {
  QString server_folder_path;  // without trailing "/"
  QString listen_address;
  int port = 80;
  QString settings_file;
  QString documents_folder;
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

// The five replacements, in order.
QString fill_server_config(QString text, const ConfigValues& values);
// The installation step's configuration: only the path placeholder is replaced.
QString fill_installer_config(QString text, const QString& folder_path);

// Every line break (LF, CR LF or a lone CR) as CR LF.
QString with_crlf_line_ends(const QString& text);

// Replaces the file with the text (CR LF line ends, UTF-8) in one step; false when it cannot be
// written, in which case the former file stays as it was.
bool write_server_config(const QString& path, const QString& text);

// The folder path without its trailing "/" (the root folder stays "/").
QString without_trailing_separator(const QString& folder);

}  // namespace launcher
