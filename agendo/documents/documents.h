#pragma once
// A customer's filed documents: the list and the download.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agendo/core/module_context.h"
#include "common/contained_file.h"

namespace tessaro::agendo::documents {

std::string document_list(ModuleContext& ctx);  // tag "Dokliste"

// What the download answers. The web layer sends the open `file`'s bytes streamed when it is
// set, else `content` (empty for a document whose file cannot be opened).
struct DownloadAnswer {
  std::string content;
  std::optional<ReadOnlyFile> file;
  std::string content_type;  // empty: the default
  std::vector<std::pair<std::string, std::string>> headers;
  std::string title;  // sent as the header "Title" when not empty
};

DownloadAnswer prepare_download(ModuleContext& ctx, std::int64_t document_number);

}  // namespace tessaro::agendo::documents
