#include "vt/scrollback.hpp"

#include <algorithm>
#include <cstring>

namespace mirelo::vt {

// A line is stored as: the number of cells it uses (u16), the number of
// style runs (u16), the runs (cells u16, fg u32, bg u32, attributes u16),
// then the text, one unit per cell except the right halves of wide clusters:
// a space for a blank cell, the UTF-8 of a single code point, 0x01 with a
// length byte before a longer cluster, and 0x02 before a wide cluster. The
// markers are control bytes, which never stand in a cell.

namespace {

constexpr char kClusterMark = 0x01;
constexpr char kWideMark = 0x02;
constexpr std::size_t kHeaderBytes = 4;
constexpr std::size_t kRunBytes = 12;

template <class T>
T get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

// A cell that looks like an erased one where the line ends.
bool trailing_blank(const VtCell& c) {
  return (c.ch == 0 || c.ch == ' ') && c.extra == 0 && c.fg == kDefaultColor && c.bg == kDefaultColor &&
         (c.attrs & (kStyleMask | kCellContinuation)) == 0;
}

// The code point at `at` of text this file wrote (valid UTF-8).
char32_t decode_utf8(const char* at, std::size_t& used) {
  const auto b = static_cast<unsigned char>(at[0]);
  if (b < 0x80) {
    used = 1;
    return b;
  }
  const std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  char32_t c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(at[i]) & 0x3F);
  used = n;
  return c;
}

}  // namespace

VtScrollback::VtScrollback(std::size_t capacity) : lines_(capacity == 0 ? 1 : capacity) {}

const std::string& VtScrollback::line(std::size_t back) const {
  const std::size_t cap = lines_.size();
  return lines_[(next_ + cap - back % cap) % cap];
}

void VtScrollback::push(const VtRow& row) {
  const auto& cells = row.cells;
  std::size_t used = cells.size();
  while (used > 0 && trailing_blank(cells[used - 1])) --used;
  // A wide cluster that ends the line keeps its right half.
  if (used > 0 && used < cells.size() && cells[used - 1].wide()) ++used;

  runs_.clear();
  // At most a wide mark, a cluster mark and length, and the cluster per cell.
  const VtCell* const first = cells.data();
  text_.resize_and_overwrite(used * (3 + kMaxClusterBytes), [this, first, used, &row](char* out, std::size_t) {
    char* p = out;
    bool after_wide = false;
    VtPen pen = used > 0 ? first->pen() : VtPen{};
    std::uint16_t run_cells = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const VtCell c = first[i];
      if (c.fg != pen.fg || c.bg != pen.bg || (c.attrs & kStyleMask) != pen.attrs || run_cells == 0xFFFF) {
        runs_.push_back(Run{run_cells, pen});
        pen = c.pen();
        run_cells = 0;
      }
      ++run_cells;
      if (after_wide) {  // the right half has no text of its own
        after_wide = false;
        continue;
      }
      if (c.extra == 0 && c.ch < 0x80 && (c.attrs & (kCellWide | kCellContinuation)) == 0) {
        *p++ = c.ch == 0 ? ' ' : static_cast<char>(c.ch);
        continue;
      }
      if (c.ch == 0 || c.continuation()) {
        *p++ = ' ';
        continue;
      }
      if (c.wide() && i + 1 < used) {
        *p++ = kWideMark;
        after_wide = true;
      }
      std::string unit;
      if (c.extra != 0 && c.extra <= row.clusters.size()) {
        const std::string& cluster = row.clusters[c.extra - 1u];
        *p++ = kClusterMark;
        *p++ = static_cast<char>(cluster.size());
        unit = cluster;
      } else {
        append_code_point(unit, c.ch);
      }
      std::memcpy(p, unit.data(), unit.size());
      p += unit.size();
    }
    if (run_cells > 0) runs_.push_back(Run{run_cells, pen});
    return static_cast<std::size_t>(p - out);
  });

  std::string& line = lines_[next_];
  const std::size_t total = kHeaderBytes + runs_.size() * kRunBytes + text_.size();
  line.resize_and_overwrite(total, [&](char* out, std::size_t n) {
    char* p = out;
    const auto put = [&p](auto value) {
      std::memcpy(p, &value, sizeof value);
      p += sizeof value;
    };
    put(static_cast<std::uint16_t>(used));
    put(static_cast<std::uint16_t>(runs_.size()));
    for (const Run& run : runs_) {
      put(run.cells);
      put(run.pen.fg);
      put(run.pen.bg);
      put(run.pen.attrs);
    }
    std::memcpy(p, text_.data(), text_.size());
    return n;
  });

  next_ = (next_ + 1) % lines_.size();
  if (count_ < lines_.size()) ++count_;
  if (view_ > 0 && view_ < count_) ++view_;
  ++generation_;
}

void VtScrollback::decode(std::size_t back, VtRow& into, int cols) const {
  into.cells.assign(static_cast<std::size_t>(cols), VtCell{});
  into.clusters.clear();
  if (back == 0 || back > count_) return;
  const std::string& stored = line(back);
  const char* p = stored.data();
  const std::size_t used = get<std::uint16_t>(p);
  const std::size_t run_count = get<std::uint16_t>(p + 2);
  const char* runs = p + kHeaderBytes;
  const char* text = runs + run_count * kRunBytes;
  const char* end = stored.data() + stored.size();

  std::size_t run = 0;
  std::size_t run_left = 0;
  VtPen pen;
  bool continuation = false;
  const std::size_t limit = std::min(used, static_cast<std::size_t>(cols));
  for (std::size_t col = 0; col < limit; ++col) {
    while (run_left == 0 && run < run_count) {
      const char* r = runs + run * kRunBytes;
      run_left = get<std::uint16_t>(r);
      pen = VtPen{get<std::uint32_t>(r + 2), get<std::uint32_t>(r + 6), get<std::uint16_t>(r + 10)};
      ++run;
    }
    if (run_left > 0) --run_left;
    VtCell& cell = into.cells[col];
    cell = VtCell{0, pen.fg, pen.bg, pen.attrs, 0};
    if (continuation) {
      cell.attrs |= kCellContinuation;
      continuation = false;
      continue;
    }
    if (text >= end) continue;
    bool wide = false;
    if (*text == kWideMark) {
      wide = true;
      ++text;
    }
    if (text >= end) continue;
    if (*text == kClusterMark && text + 2 <= end) {
      const std::size_t n = static_cast<unsigned char>(text[1]);
      const std::string_view cluster(text + 2, std::min<std::size_t>(n, static_cast<std::size_t>(end - text - 2)));
      std::size_t first = 0;
      cell.ch = cluster.empty() ? 0 : decode_utf8(cluster.data(), first);
      into.set_cluster(static_cast<int>(col), cluster);
      text += 2 + cluster.size();
    } else if (*text == ' ') {
      ++text;
    } else {
      std::size_t n = 0;
      cell.ch = decode_utf8(text, n);
      text += n;
    }
    if (wide) {
      if (col + 1 < static_cast<std::size_t>(cols)) {
        cell.attrs |= kCellWide;
        continuation = true;
      } else {  // cut by the right edge
        cell = VtCell{0, pen.fg, pen.bg, pen.attrs, 0};
      }
    }
  }
}

bool VtScrollback::pop_newest(VtRow& into, int cols) {
  if (count_ == 0) return false;
  decode(1, into, cols);
  next_ = (next_ + lines_.size() - 1) % lines_.size();
  --count_;
  if (view_ > count_) view_ = count_;
  ++generation_;
  return true;
}

void VtScrollback::clear() {
  count_ = 0;
  view_ = 0;
  ++generation_;
}

}  // namespace mirelo::vt
