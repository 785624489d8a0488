// Tag "Dokliste": the filed documents of the address shown, one row with a download button each.
#include <array>

#include "agendo/web/html.h"
#include "agendo/documents/document_files.h"
#include "agendo/documents/documents.h"

namespace tessaro::agendo::documents {

namespace {

struct HeaderCell {
  std::string_view opening;
  std::string_view closing;
};

constexpr std::string_view kHeaderColour = "#CC99FF";
constexpr std::array<HeaderCell, 5> kHeader = {{
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Nummer</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Datum</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Type</td>"},
    {"<td width=\"10%\" bgcolor=\"", "\" align=\"center\">Größe</td>"},
    {"<td width=\"60%\" bgcolor=\"", "\" align=\"center\">Betreff</td>"},
}};

// Size in bytes of a document's file; -1 when it cannot be opened, or is no regular file inside
// the post folder.
std::int64_t file_size_of(std::string_view data_folder, std::int64_t address_number, std::int64_t document_number,
                          std::string_view art) {
  const auto file = open_document(data_folder, address_number, document_number, art);
  return file ? file->size() : -1;
}

// The fields of post.db that a row shows, looked up once per list.
struct DocumentRowFields {
  explicit DocumentRowFields(table::Table& documents)
      : LftNr(documents.field_by_name("LftNr")),
        Nummer(documents.field_by_name("Nummer")),
        Datum(documents.field_by_name("Datum")),
        Art(documents.field_by_name("Art")),
        Betreff(documents.field_by_name("Betreff")) {}
  table::Field LftNr;
  table::Field Nummer;
  table::Field Datum;
  table::Field Art;
  table::Field Betreff;
};

}  // namespace

std::string document_list(ModuleContext& ctx) {
  if (ctx.state.CurrentLftNr == 0) return {};

  std::string html = "<table border=\"1\" width=\"100%\" >";
  html += "<tr>";
  for (const HeaderCell& cell : kHeader) {
    html += cell.opening;
    html += kHeaderColour;
    html += cell.closing;
  }
  html += "</tr>";

  // The documents of the address shown. When the current number names no address (a stale page,
  // a typed number), the address table stands on some other address, whose documents are none of
  // this page's business: the list stays empty.
  table::Table& addresses = ctx.tables.Table2;
  if (addresses.eof() || addresses.field_by_name("LftNr").as_integer() != ctx.state.CurrentLftNr)
    return html + "</table>";
  table::Table& documents = ctx.tables.Table4;
  documents.close();
  documents.set_filter("(LftNr=" + addresses.field_by_name("LftNr").as_string() + ")");
  documents.set_filtered(true);
  documents.open();

  const DocumentRowFields fields(documents);
  for (documents.first(); !documents.eof(); documents.next()) {
    const std::string art = fields.Art.as_string();
    const std::int64_t size =
        file_size_of(ctx.folders.DataFolder, fields.LftNr.as_integer(), fields.Nummer.as_integer(), art);
    html += "<tr>";
    html +=
        "<td><input type=\"submit\" value=\"" + escape_attribute(fields.Nummer.as_string()) + "\" name=\"Datei\"></td>";
    html += "<td>" + escape_html(fields.Datum.as_string()) + "</td>";
    html += "<td>" + escape_html(art) + "</td>";
    html += "<td>" + std::to_string(size_in_kilobytes(size)) + "kB</td>";
    html += "<td>" + escape_html(fields.Betreff.as_string()) + "</td>";
    html += "</tr>";
  }
  html += "</table>";
  return html;
}

}  // namespace tessaro::agendo::documents
