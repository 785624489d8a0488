#include "tools/pdxtool/demo_files.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "common/text.h"

namespace tessaro::demo {

namespace {

// Code page 1252 bytes 0x80..0x9F and the characters they stand for (0 = unused).
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char to_cp1252_char(char32_t code) {
  if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
  for (int i = 0; i < 32; ++i)
    if (kHighControls[i] != 0 && kHighControls[i] == code) return static_cast<char>(0x80 + i);
  return '?';
}

// Renders `lines` and, while the result is shorter than `target_size`, renders again with the
// letter's lines repeated after it.
std::string grown(std::span<const std::string> lines, std::size_t target_size,
                  const std::function<std::string(std::span<const std::string>)>& render) {
  std::vector<std::string> all(lines.begin(), lines.end());
  std::string out = render(all);
  if (lines.empty()) return out;
  for (int round = 0; round < 8 && out.size() < target_size; ++round) {
    const std::size_t per_line = out.size() / std::max<std::size_t>(all.size(), 1) + 1;
    const std::size_t more = (target_size - out.size()) / per_line + 1;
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
  const std::size_t pages = std::max<std::size_t>(1, (lines.size() + kLinesPerPage - 1) / kLinesPerPage);
  // Objects: 1 catalog, 2 page tree, 3 font, then page i at 4 + 2i with its content at 5 + 2i.
  std::vector<std::string> objects;
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages; ++i) {
    std::string content = "BT /F1 11 Tf 14 TL 56 786 Td\n";
    for (std::size_t l = i * kLinesPerPage; l < std::min(lines.size(), (i + 1) * kLinesPerPage); ++l)
      content += pdf_string(lines[l]) + " Tj T*\n";
    content += "ET\n";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                      std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream");
  }
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[24];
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
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      out += '?';
      ++i;
      continue;
    }
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += to_cp1252_char(code);
    i += static_cast<std::size_t>(extra) + 1;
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
    std::size_t cut = target_size;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;  // whole characters
    out.resize(cut);
    out.append(target_size - cut, ' ');
  }
  return out;
}

std::string make_document(std::string_view art, std::span<const std::string> lines,
                          std::size_t target_size) {
  const std::string kind = to_upper_ascii(art);
  if (kind == "PDF") return make_pdf(lines, target_size);
  if (kind == "DOC") return make_rtf(lines, target_size);
  return make_text(lines, target_size);
}

}  // namespace tessaro::demo
