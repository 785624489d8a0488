#include "agendo/documents/documents.h"

namespace agendo::documents {

std::string document_list(ModuleContext&) { return {}; }
DownloadAnswer prepare_download(ModuleContext&, std::int64_t) { return {}; }

}  // namespace agendo::documents
