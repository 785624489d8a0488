#pragma once
// How the office names the file of a filed document in its folder "post": the one rule that the
// document list, the download, the demo office and the tests' offices all follow.
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro::office {

// The address number right-aligned in 5 characters and the document number in 3 (longer numbers
// in full), "." and the Art as stored, every blank turned into "_":
// (42, 7, "PDF") -> "___42__7.PDF".
std::string document_file_name(std::int64_t address_number, std::int64_t document_number, std::string_view art);

}  // namespace tessaro::office
