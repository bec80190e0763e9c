#include "vt/width.hpp"

#include <langinfo.h>
#include <locale.h>
#include <utf8proc.h>
#include <wchar.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mirelo::vt {

namespace {

constexpr char32_t kCodePoints = 0x110000;
constexpr char32_t kBlock = 256;
using Block = std::array<std::int8_t, kBlock>;

// The table, read once from the C library: the process's own locale is left
// as it is (the chat's text does not depend on it), and the reading thread
// switches to a UTF-8 locale of its own only while it fills the table.
class WidthTable {
 public:
  WidthTable() {
    locale_t utf8 = nullptr;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8", ""}) {
      utf8 = newlocale(LC_CTYPE_MASK, name, nullptr);
      if (utf8 != nullptr && is_utf8(utf8)) break;
      if (utf8 != nullptr) freelocale(utf8);
      utf8 = nullptr;
    }
    const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
    Block block{};
    for (char32_t c = 0; c < kCodePoints; ++c) {
      block[c % kBlock] = static_cast<std::int8_t>(utf8 != nullptr ? ::wcwidth(static_cast<wchar_t>(c)) : fallback(c));
      if (c % kBlock == kBlock - 1) add(block);
    }
    if (utf8 != nullptr) {
      uselocale(previous);
      freelocale(utf8);
    }
  }

  int width(char32_t c) const {
    if (c >= kCodePoints) return -1;
    return blocks_[index_[c / kBlock]][c % kBlock];
  }

 private:
  static bool is_utf8(locale_t locale) {
    const char* codeset = nl_langinfo_l(CODESET, locale);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }

  // Without a UTF-8 locale: Unicode's own widths.
  static int fallback(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0xD800 && c < 0xE000)) return -1;
    if (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CN) return -1;
    return utf8proc_charwidth(static_cast<utf8proc_int32_t>(c));
  }

  // Keeps each distinct block once: most of the 4352 blocks are alike.
  void add(const Block& block) {
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      if (blocks_[i] == block) {
        index_.push_back(static_cast<std::uint16_t>(i));
        return;
      }
    }
    blocks_.push_back(block);
    index_.push_back(static_cast<std::uint16_t>(blocks_.size() - 1));
  }

  std::vector<Block> blocks_;
  std::vector<std::uint16_t> index_;
};

}  // namespace

int code_point_width(char32_t c) {
  static const WidthTable table;
  return table.width(c);
}

}  // namespace mirelo::vt
