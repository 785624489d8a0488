// The installation's page templates: every text input that maps to a text field of its table
// carries the field's size as maxlength (browsers stop the typing there), and every attribute a
// tag fills is quoted (the values are escaped for quoted attributes).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>

#include "agendo/appointments/new_appointment.h"
#include "agendo/customers/address_save.h"
#include "common/text.h"
#include "office/office_tables.h"

namespace tessaro::agendo {
namespace {

namespace fs = std::filesystem;

const fs::path kTemplates = fs::path(TESSARO_SOURCE_DIR) / "site/scripts/formulare";

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Templates, TextInputsCarryTheirFieldsSizeAsMaxlength) {
  struct Form {
    const char* file;
    paradox::TableDef table;
  };
  const Form forms[] = {{"adresseingabe.htm", office::addresses_table()},
                        {"neuertermin.htm", office::appointments_table()}};
  static const std::regex kTextInput(R"re(<input type="text"([^>]*)>)re");
  static const std::regex kName(R"re(\bname="([^"]*)")re");
  static const std::regex kMaxlength(R"re(\bmaxlength="(\d+)")re");
  for (const Form& form : forms) {
    // Tags hold a ">" of their own: each becomes a plain word first.
    const std::string page = std::regex_replace(read(kTemplates / form.file), std::regex(R"(<#(\w+)>)"), "$1");
    ASSERT_FALSE(page.empty()) << form.file;
    int checked = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), kTextInput), end; it != end; ++it) {
      const std::string attributes = (*it)[1];
      std::smatch name;
      ASSERT_TRUE(std::regex_search(attributes, name, kName)) << attributes;
      for (const paradox::FieldDef& field : form.table.fields) {
        if (!iequals(field.name, name[1].str()) || field.type != paradox::FieldType::Alpha) continue;
        std::smatch maxlength;
        ASSERT_TRUE(std::regex_search(attributes, maxlength, kMaxlength)) << form.file << " " << field.name;
        EXPECT_EQ(std::stoi(maxlength[1]), field.size) << form.file << " " << field.name;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0) << form.file;
  }
}

// A refused save names each field in the words of its form: the label the save uses for a field
// stands in the form's row of that field's input (a label, an aria-label or the row's caption).
TEST(Templates, RefusalsNameFieldsAsTheFormsLabelThem) {
  struct Form {
    const char* file;
    std::span<const FieldLabel> labels;
  };
  const Form forms[] = {{"adresseingabe.htm", customers::address_form_labels()},
                        {"neuertermin.htm", appointments::appointment_form_labels()}};
  static const std::regex kRow(R"re(<tr>.*?</tr>)re");
  for (const Form& form : forms) {
    const std::string page = read(kTemplates / form.file);
    int checked = 0;
    for (const FieldLabel& label : form.labels) {
      // The select boxes are written by tags named after them.
      const std::string input = label.field == "Anrede" ? "<#AnredeBox>"
                                : label.field == "Land" ? "<#LandBox>"
                                                        : "name=\"" + std::string(label.field) + "\"";
      for (std::sregex_iterator it(page.begin(), page.end(), kRow), end; it != end; ++it) {
        const std::string row = it->str();
        if (row.find(input) == std::string::npos) continue;
        // What the row says: its texts and its inputs' aria-labels (not names or ids).
        std::string says;
        static const std::regex kSaid(R"re(>([^<]+)<|aria-label="([^"]*)")re");
        for (std::sregex_iterator t(row.begin(), row.end(), kSaid), none; t != none; ++t)
          says += (*t)[1].str() + (*t)[2].str() + "|";
        EXPECT_NE(says.find(std::string(label.label)), std::string::npos)
            << form.file << ": the row of " << label.field << " does not say \"" << label.label << "\"";
        ++checked;
      }
    }
    EXPECT_GE(checked, 5) << form.file;
  }
}

TEST(Templates, AttributesThatTagsFillAreQuoted) {
  // The check box values of the address form are the one exception: their tags give the quoted
  // value and the "checked" themselves.
  static const std::regex kUnquoted(R"re(=\s*<#(\w+))re");
  for (const auto& entry : fs::directory_iterator(kTemplates)) {
    const std::string page = read(entry.path());
    for (std::sregex_iterator it(page.begin(), page.end(), kUnquoted), end; it != end; ++it) {
      const std::string tag = (*it)[1];
      EXPECT_TRUE(entry.path().filename() == "adresseingabe.htm" && (tag == "Kunde" || tag == "Gewerbe"))
          << entry.path().filename() << ": <#" << tag << "> fills an unquoted attribute";
    }
  }
}

}  // namespace
}  // namespace tessaro::agendo
