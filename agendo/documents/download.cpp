// The download of one filed document of the current address.
#include "common/text.h"
#include "agendo/documents/document_files.h"
#include "agendo/documents/documents.h"
#include "agendo/documents/mime_types.h"

namespace tessaro::agendo::documents {

DownloadAnswer prepare_download(ModuleContext& ctx, std::int64_t document_number) {
  const std::int64_t address_number = ctx.state.CurrentLftNr;
  const std::string folder = post_folder(ctx.folders.DataFolder);

  table::Table& documents = ctx.tables.Table4;
  documents.close();
  documents.set_filtered(false);
  documents.open();
  const bool found = documents.find_key({table::Value{address_number}, table::Value{document_number}});
  const std::string art = found ? documents.field_by_name("Art").as_string() : std::string();

  DownloadAnswer answer;
  // An Art that could name a file outside the post folder, or break the quoted file name of the
  // header, is answered like a missing record.
  if (!found || !is_safe_art(art)) {
    answer.content = folder + pad_left(std::to_string(address_number), 5) + " Kann Datei nicht laden!!";
    return answer;
  }

  const std::string file_name = office::document_file_name(address_number, document_number, art);
  const std::string path = document_path(ctx.folders.DataFolder, address_number, document_number, art);
  try {
    // The web layer streams the open file; one that cannot be opened (or is no regular file of
    // the post folder) is sent empty, with the headers.
    answer.file = open_document(ctx.folders.DataFolder, address_number, document_number, art);
    answer.content_type = system_content_type(art);
    const std::string_view disposition = to_upper_ascii(art) == "PDF" ? "inline" : "attachment";
    answer.headers.emplace_back("Content-Disposition", std::string(disposition) + "; filename=\"" + file_name + "\"");
    // A customer's letters are kept by no cache, shared or the browser's own.
    answer.headers.emplace_back("Cache-Control", "private, no-store");
    answer.title = file_name;
  } catch (const std::exception&) {
    answer.file.reset();
    answer.content = path;
  }
  return answer;
}

}  // namespace tessaro::agendo::documents
