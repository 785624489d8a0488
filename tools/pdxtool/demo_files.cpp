/*
 * Renders letter lines as PDF, RTF or plain text of a wanted size. make_document picks the format,
 * and each maker hands its render function to grown, which repeats the letter and renders anew
 * until the result is large enough. The PDF and RTF renderers convert to code page 1252 and escape
 * what their syntax reserves, while the text stays UTF-8 and may be cut afterwards. Nothing is
 * kept between calls.
 */
#include "tools/pdxtool/demo_files.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"
#include "paradox/format/code_page.h"

namespace tessaro::demo {

namespace {

// Renders `lines` and, while the result is shorter than `target_size`, renders again with the
// letter's lines repeated after it.
std::string grown(std::span<const std::string> lines, std::size_t target_size,
                  const std::function<std::string(std::span<const std::string>)>& render) {
  std::vector<std::string> all(lines.begin(), lines.end());
  std::string out = render(all);
  // Without lines there is nothing to repeat, and the modulo below would divide by zero.
  if (lines.empty()) return out;
  // A round renders everything from the start, because a PDF's page count and offsets depend on
  // all lines. The first estimate counts fixed parts as line cost and so may fall short; later
  // rounds close the gap, and the cap ends the loop in any case.
  for (int round = 0; round < 8 && out.size() < target_size; ++round) {
    // Average bytes per line, rounded up: 600 bytes for 6 lines give 101, and a target of 3000
    // then asks for 2400 / 101 + 1 = 24 more lines.
    const std::size_t per_line = out.size() / std::max<std::size_t>(all.size(), 1) + 1;
    const std::size_t more = (target_size - out.size()) / per_line + 1;
    // all.size() grows with each push, so the repetition carries on in the letter where the last
    // round stopped.
    for (std::size_t i = 0; i < more; ++i) all.push_back(lines[all.size() % lines.size()]);
    out = render(all);
  }
  return out;
}

std::string pdf_string(std::string_view utf8) {
  std::string out = "(";
  for (char c : to_cp1252(utf8)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Three octal digits in every case, so that a digit following in the text is not taken into
      // the escape; ä, byte 0xE4, becomes \344.
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    } else {
      out += c;
    }
  }
  return out + ")";
}

constexpr std::size_t kLinesPerPage = 48;

std::string render_pdf(std::span<const std::string> lines) {
  // Rounds up: 48 lines need one page and 49 need two. An empty letter still gets one blank page.
  const std::size_t pages = std::max<std::size_t>(1, (lines.size() + kLinesPerPage - 1) / kLinesPerPage);
  // Objects: 1 catalog, 2 page tree, 3 font, then page i at 4 + 2i with its content at 5 + 2i.
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages; ++i) {
    // With 14 points between lines, the 48 lines of a page run from height 786 down to 786 - 47 *
    // 14 = 128, inside the page.
    std::string content = "BT /F1 11 Tf 14 TL 56 786 Td\n";
    for (std::size_t l = i * kLinesPerPage; l < std::min(lines.size(), (i + 1) * kLinesPerPage); ++l)
      content += pdf_string(lines[l]) + " Tj T*\n";
    content += "ET\n";
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    // The page and its content are pushed as a pair, because an object's number is its position
    // plus one and the references above count on that order.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the object is appended, since the table must point at its first
    // byte.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
    // An entry must be exactly 20 bytes long, with the blank before the line feed, because readers
    // find entries by multiplying.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

std::string render_rtf(std::span<const std::string> lines) {
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22\n";
  for (const std::string& line : lines) {
    for (char c : to_cp1252(line)) {
      const auto byte = static_cast<unsigned char>(c);
      if (c == '\\' || c == '{' || c == '}') {
        out += '\\';
        out += c;
      } else if (byte >= 0x80) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\'%02x", byte);
        out += hex;
      } else {
        out += c;
      }
    }
    out += "\\par\n";
  }
  return out + "}\n";
}

std::string render_text(std::span<const std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

}  // namespace

std::string to_cp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    // next_code_point moves `at` forward; the loop has no step of its own and ends through this
    // call.
    const auto code = next_code_point(utf8, at);
    const auto byte = code ? paradox::byte_of(1252, *code) : std::nullopt;
    out += byte ? static_cast<char>(*byte) : '?';
  }
  return out;
}

std::string make_pdf(std::span<const std::string> lines, std::size_t target_size) {
  return grown(lines, target_size, render_pdf);
}

std::string make_rtf(std::span<const std::string> lines, std::size_t target_size) {
  return grown(lines, target_size, render_rtf);
}

std::string make_text(std::span<const std::string> lines, std::size_t target_size) {
  std::string out = grown(lines, target_size, render_text);
  if (out.size() > target_size) {
    // out[cut] is the first byte to be dropped. While it is a UTF-8 continuation byte, the cut
    // moves back to the character's lead byte, and blanks then make up the lost length.
    std::size_t cut = target_size;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
    out.append(target_size - cut, ' ');
  }
  return out;
}

std::string make_document(std::string_view art, std::span<const std::string> lines, std::size_t target_size) {
  const std::string kind = to_upper_ascii(art);
  if (kind == "PDF") return make_pdf(lines, target_size);
  if (kind == "DOC") return make_rtf(lines, target_size);
  return make_text(lines, target_size);
}

}  // namespace tessaro::demo
