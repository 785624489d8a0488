#pragma once
// Text read in place, as a table stores it: the bytes of a single-byte code page, in which every
// byte below 0x80 is the ASCII character and every other byte stands for a character given by the
// code page. Readers that only copy, escape or compare such text (the pages' lists) take it this
// way, converting each byte as they go, instead of making a UTF-8 copy of every value first.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tessaro {

// The UTF-8 form of each byte from 0x80 to 0xFF of one code page.
class UpperHalfUtf8 {
 public:
  // `decode` turns the text of one byte of the code page into UTF-8 (at most 4 bytes).
  template <typename Decode>
  explicit UpperHalfUtf8(Decode decode) {
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
      const std::string utf8 = decode(std::string(1, static_cast<char>(byte)));
      Form& form = forms_[static_cast<std::size_t>(byte - 0x80)];
      form.length = static_cast<std::uint8_t>(utf8.size() < form.bytes.size() ? utf8.size() : form.bytes.size());
      for (std::size_t i = 0; i < form.length; ++i) form.bytes[i] = utf8[i];
    }
  }
  // The UTF-8 form of `byte` (0x80 or above).
  std::string_view of(unsigned char byte) const {
    const Form& form = forms_[static_cast<std::size_t>(byte - 0x80)];
    return {form.bytes.data(), form.length};
  }
  // Writes the UTF-8 form of `byte` (0x80 or above) at `at`, which must have room for 4 bytes
  // (all 4 are written); returns the end of the form.
  char* put(char* at, unsigned char byte) const {
    const Form& form = forms_[static_cast<std::size_t>(byte - 0x80)];
    std::memcpy(at, form.bytes.data(), form.bytes.size());
    return at + form.length;
  }

 private:
  struct Form {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
  };
  std::array<Form, 128> forms_;
};

// A text value in place: `bytes` in the code page whose upper half `upper` gives, or UTF-8 as
// they are when `upper` is null.
struct StoredText {
  std::string_view bytes;
  const UpperHalfUtf8* upper = nullptr;

  bool empty() const { return bytes.empty(); }
  // The UTF-8 text appended to `out`.
  void append_utf8(std::string& out) const {
    if (upper == nullptr) {
      out.append(bytes);
      return;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
      std::size_t run = at;
      while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
      out.append(bytes.data() + at, run - at);
      if (run == bytes.size()) break;
      out.append(upper->of(static_cast<unsigned char>(bytes[run])));
      at = run + 1;
    }
  }
};

}  // namespace tessaro
