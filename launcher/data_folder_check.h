#pragma once
// The office's data as the web module will look for it, checked before the server starts: every
// login reads the employee table Mitarb.db, which the web module finds at the text of DATEN
// followed by the table's name (a relative path counts from the web module's folder, backslashes
// separate folders too, names match without regard to case). Without it the server would start
// well and then answer every login with an error.
#include <QString>

#include <optional>

namespace launcher {

inline constexpr QLatin1StringView kEmployeeTable("Mitarb.db");

// Empty when the table is there and readable; else what is wrong, for the administrator.
QString data_folder_problem(const std::optional<QString>& data_folder, const QString& scripts_folder,
                            const QString& settings_file);

}  // namespace launcher
