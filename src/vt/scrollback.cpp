#include "vt/scrollback.hpp"

#include <algorithm>
#include <cstring>

#include "base/text.hpp"

namespace mirelo::vt {

// A line, byte by byte (numbers in the machine's byte order):
//
//   header   0  u16  cells kept: the row's cells up to the last one that
//                    differs from its fill
//            2  u16  columns in use (VtRow::used)
//            4  u16  the row's width
//            6  u16  style runs that follow
//            8  u8   flags: 1 autowrap carried the row on, 2 a fill follows
//   fill     (only with flag 2: the row's fill, when it is not a plain blank)
//            0  u32  code point
//            4  u32  fg
//            8  u32  bg
//           12  u16  style attributes
//   runs     12 bytes each, covering the cells kept left to right (none
//            when every one of them has the default style):
//            0  u16  cells
//            2  u32  fg
//            6  u32  bg
//           10  u16  style attributes
//   text     one unit per cell kept, none for the right half of a wide
//            cluster (its run gives its style, the left half's unit its text):
//            0x20-0x7E             a printable ASCII character
//            0x03                  a blank cell
//            0x04 u16              that many untouched blank cells (all
//                                  their bytes zero) in the default style
//            0x02 unit             a wide cluster: the unit that follows
//            0x01 n bytes[n]       a cluster of more than one code point
//            UTF-8                 any other single code point
//
// The markers are control bytes, which never stand in a cell. A cell's
// layout flags come back from the wide mark; its `extra` from the cluster
// mark.

// A cell has no room to spare, so a field added to it changes its size and
// stops the build here until the line has a place for it.
static_assert(sizeof(VtCell) == 16, "a field added to VtCell needs a place in the history's lines");

namespace {

constexpr char kClusterMark = 0x01;
constexpr char kWideMark = 0x02;
constexpr char kBlankMark = 0x03;
constexpr char kBlankRunMark = 0x04;
constexpr std::size_t kShortestBlankRun = 4;
constexpr std::uint8_t kWrapped = 1;
constexpr std::uint8_t kHasFill = 2;
constexpr std::size_t kHeaderBytes = 9;
constexpr std::size_t kFillBytes = 14;
constexpr std::size_t kRunBytes = 12;

template <class T>
T get(const char* at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  return value;
}

template <class T>
void put(char*& p, T value) {
  std::memcpy(p, &value, sizeof value);
  p += sizeof value;
}

// An untouched blank cell (all its bytes zero).
bool untouched(const VtCell& c) {
  std::uint64_t half[2];
  std::memcpy(half, &c, sizeof half);
  return (half[0] | half[1]) == 0;
}

// Where the run of untouched cells that starts at `from` ends (at most at
// `end`): four cells at a time while all their bytes are zero, then one by one.
std::size_t untouched_run_end(const VtCell* cells, std::size_t from, std::size_t end) {
  const auto word = [](const VtCell* at, int k) {
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(at) + 8 * k, sizeof w);
    return w;
  };
  while (from + 4 <= end) {
    const VtCell* at = cells + from;
    if ((word(at, 0) | word(at, 1) | word(at, 2) | word(at, 3) | word(at, 4) | word(at, 5) | word(at, 6) |
         word(at, 7)) != 0) {
      break;
    }
    from += 4;
  }
  while (from < end && untouched(cells[from])) ++from;
  return from;
}

// Writes a line's header, and the row's fill when it has one, at `p`.
[[gnu::always_inline]] inline void put_header(char*& p, const VtRow& row, int cols, std::size_t kept,
                                              std::size_t runs, bool has_fill) {
  put(p, static_cast<std::uint16_t>(kept));
  put(p, static_cast<std::uint16_t>(row.used(cols)));
  put(p, static_cast<std::uint16_t>(cols));
  put(p, static_cast<std::uint16_t>(runs));
  put(p, static_cast<std::uint8_t>((row.wrapped ? kWrapped : 0) | (has_fill ? kHasFill : 0)));
  if (has_fill) {
    put(p, static_cast<std::uint32_t>(row.fill.ch));
    put(p, row.fill.fg);
    put(p, row.fill.bg);
    put(p, static_cast<std::uint16_t>(row.fill.attrs & kStyleMask));
  }
}

// Makes `line` a line with no cells of its own: the header, and the row's
// fill unless it is a plain blank.
[[gnu::always_inline]] inline void store_fill_line(std::string& line, const VtRow& row, int cols) {
  const bool has_fill = row.fill != VtCell{};
  const std::size_t n = kHeaderBytes + (has_fill ? kFillBytes : 0);
  if (line.size() == n) {  // the slot's old line had this length (a cleared screen's, again and again)
    char* p = line.data();
    put_header(p, row, cols, 0, 0, has_fill);
    return;
  }
  line.resize_and_overwrite(n, [&](char* p, std::size_t size) {
    put_header(p, row, cols, 0, 0, has_fill);
    return size;
  });
}

}  // namespace

VtScrollback::VtScrollback(std::size_t capacity, std::size_t slots)
    : limit_(capacity == 0 ? 1 : capacity), lines_(std::max(slots, std::min<std::size_t>(limit_, 64))) {}

std::size_t VtScrollback::slot(std::size_t back) const {
  const std::size_t cap = lines_.size();
  return (next_ + cap - back % cap) % cap;
}

void VtScrollback::resize_ring(std::size_t slots) {
  const std::size_t kept = std::min(count_, slots);
  std::vector<std::string> ring(slots);
  for (std::size_t k = 0; k < kept; ++k) ring[k] = std::move(lines_[slot(kept - k)]);
  lines_ = std::move(ring);
  next_ = kept % slots;
  count_ = kept;
  scrolled_ = std::min(scrolled_, count_);
  view_ = std::min(view_, count_);
}

void VtScrollback::fit_ring(std::size_t n) {
  resize_ring(lines_.size() > limit_ ? limit_ : std::min(limit_, std::max(2 * lines_.size(), count_ + n)));
}

void VtScrollback::keep(const VtRow& row, int cols) {
  if (count_ == lines_.size()) resize_ring(2 * lines_.size());
  push_line(row, cols);
}

int VtScrollback::used(std::size_t back, int cols) const {
  if (back == 0 || back > count_) return 0;
  return std::min<int>(get<std::uint16_t>(line(back).data() + 2), cols);
}

bool VtScrollback::wrapped(std::size_t back) const {
  if (back == 0 || back > count_) return false;
  return (get<std::uint8_t>(line(back).data() + 8) & kWrapped) != 0;
}

// A spare buffer for a line of `size` bytes: the newest one given, when it
// is large enough and not much larger; one too small is let go.
void VtScrollback::take_spare(std::string& line, std::size_t size) {
  while (!spare_.empty() && spare_.back().capacity() < size) spare_.pop_back();
  if (spare_.empty() || spare_.back().capacity() > 2 * size) return;
  line.swap(spare_.back());
  spare_.pop_back();
}

std::string VtScrollback::take_buffer(std::size_t back) {
  if (back == 0 || back > count_) return {};
  return std::move(lines_[slot(back)]);
}

void VtScrollback::replace(VtScrollback&& fresh) {
  lines_ = std::move(fresh.lines_);
  next_ = fresh.next_;
  count_ = fresh.count_;
  scrolled_ = 0;
  view_ = 0;
  generation_ = std::max(generation_, fresh.generation_) + 1;
  spare_.clear();
}

void VtScrollback::write_fill_line(const VtRow& row, int cols) {
  store_fill_line(lines_[next_], row, cols);
  advance();
}

// A cleared screen pushes many rows with no cells of their own: those are
// written in a batch that settles the ring's counts once, as pushing them
// one by one would.
void VtScrollback::push_rows(const VtGrid& grid, int end, int cols) {
  make_room(static_cast<std::size_t>(std::max(end, 0)));
  std::size_t next = next_;
  std::size_t batch = 0;
  const auto settle = [&] {
    next_ = next;
    count_ = std::min(count_ + batch, lines_.size());
    scrolled_ = std::min(scrolled_ + batch, count_);
    if (view_ > 0) view_ = std::min(view_ + batch, count_);
    generation_ += batch;
    batch = 0;
  };
  for (int r = 0; r < end; ++r) {
    const VtRow& row = grid.row(r);
    if (row.size() != 0) {
      settle();
      push_cells(row, cols);
      next = next_;
      continue;
    }
    store_fill_line(lines_[next], row, cols);
    if (++next == lines_.size()) next = 0;
    ++batch;
  }
  settle();
}

void VtScrollback::push_cells(const VtRow& row, int cols) {
  const bool has_fill = row.fill != VtCell{};
  std::size_t kept = static_cast<std::size_t>(std::clamp(row.size(), 0, cols));
  const VtCell* const cells = row.data();
  while (kept > 0 && cells[kept - 1] == row.fill) --kept;
  // A wide cluster that ends the kept cells keeps its right half.
  if (kept > 0 && kept < static_cast<std::size_t>(std::min(row.size(), cols)) && cells[kept - 1].wide()) ++kept;

  if (kept == 0) {  // cells that all match the fill: the fill alone
    write_fill_line(row, cols);
    return;
  }
  runs_.clear();
  text_.clear();
  // At most a wide mark, a cluster mark and length, and the cluster per cell.
  const VtCell* const first = cells;
  text_.resize_and_overwrite(kept * (3 + kMaxClusterBytes), [this, first, kept, &row](char* out, std::size_t) {
    char* p = out;
    bool after_wide = false;
    VtPen pen = kept > 0 ? first->pen() : VtPen{};
    std::uint16_t run_cells = 0;
    for (std::size_t i = 0; i < kept; ++i) {
      const VtCell c = first[i];
      // A run of untouched blanks, in the run of the default pen.
      if (untouched(c) && pen == VtPen{}) {
        const std::size_t end = untouched_run_end(first, i + 1, kept);
        const std::size_t n = end - i;
        if (n >= kShortestBlankRun && run_cells + n <= 0xFFFF) {
          run_cells = static_cast<std::uint16_t>(run_cells + n);
          *p++ = kBlankRunMark;
          put(p, static_cast<std::uint16_t>(n));
          i = end - 1;
          continue;
        }
      }
      // The common cells: blanks and printable ASCII characters in the run's
      // pen, in one sweep. It stops before an untouched blank in the default
      // pen (which may start a run of them), and at the run's length limit.
      const auto common = [&pen](const VtCell& d) {
        return d.fg == pen.fg && d.bg == pen.bg && d.attrs == pen.attrs && d.extra == 0 &&
               (d.ch == 0 || d.ch - 0x20u < 0x5Fu);
      };
      if (run_cells != 0xFFFF && common(c)) {
        const bool default_pen = pen == VtPen{};
        const std::size_t limit = std::min(kept, i + (0xFFFFu - run_cells));
        std::size_t end = i;
        do {
          const char32_t ch = first[end].ch;
          *p++ = ch == 0 ? kBlankMark : static_cast<char>(ch);
          ++end;
        } while (end < limit && common(first[end]) && !(default_pen && first[end].ch == 0));
        run_cells = static_cast<std::uint16_t>(run_cells + (end - i));
        i = end - 1;
        continue;
      }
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
      if (c.extra == 0 && (c.attrs & (kCellWide | kCellContinuation)) == 0 && c.ch < 0x7F) {
        *p++ = c.ch >= 0x20 ? static_cast<char>(c.ch) : kBlankMark;
        continue;
      }
      if (c.ch == 0 || c.continuation()) {
        *p++ = kBlankMark;
        continue;
      }
      if (c.wide() && i + 1 < kept) {
        *p++ = kWideMark;
        after_wide = true;
      }
      if (c.extra != 0 && c.extra <= row.clusters.size()) {
        const std::string& cluster = row.clusters[c.extra - 1u];
        const std::size_t n = std::min(cluster.size(), kMaxClusterBytes);
        *p++ = kClusterMark;
        *p++ = static_cast<char>(n);
        std::memcpy(p, cluster.data(), n);
        p += n;
      } else {
        std::string unit;
        append_utf8(unit, c.ch);
        std::memcpy(p, unit.data(), unit.size());
        p += unit.size();
      }
    }
    if (run_cells > 0) runs_.push_back(Run{run_cells, pen});
    return static_cast<std::size_t>(p - out);
  });
  // A line all in the default style needs no run (and a short one then
  // fits in its string without an allocation).
  if (runs_.size() == 1 && runs_.front().pen == VtPen{}) runs_.clear();

  write_line(row, cols, kept, has_fill);
}

// Stores the line from the header fields, the runs and the text made for it.
void VtScrollback::write_line(const VtRow& row, int cols, std::size_t kept, bool has_fill) {
  std::string& line = lines_[next_];
  const std::size_t total = kHeaderBytes + (has_fill ? kFillBytes : 0) + runs_.size() * kRunBytes + text_.size();
  if (line.capacity() < total) take_spare(line, total);
  line.resize_and_overwrite(total, [&](char* out, std::size_t n) {
    char* p = out;
    put_header(p, row, cols, kept, runs_.size(), has_fill);
    for (const Run& run : runs_) {
      put(p, run.cells);
      put(p, run.pen.fg);
      put(p, run.pen.bg);
      put(p, run.pen.attrs);
    }
    std::memcpy(p, text_.data(), text_.size());
    return n;
  });
  advance();
}

void VtScrollback::decode(std::size_t back, VtRow& into, int cols) const {
  into.clear(VtCell{});
  if (back == 0 || back > count_) return;
  const std::string& stored = line(back);
  const char* p = stored.data();
  const std::size_t kept = get<std::uint16_t>(p);
  const int used = get<std::uint16_t>(p + 2);
  const int width = get<std::uint16_t>(p + 4);
  const std::size_t run_count = get<std::uint16_t>(p + 6);
  const auto flags = get<std::uint8_t>(p + 8);
  p += kHeaderBytes;
  into.wrapped = (flags & kWrapped) != 0;
  VtCell fill{};
  if ((flags & kHasFill) != 0) {
    fill = VtCell{get<std::uint32_t>(p), get<std::uint32_t>(p + 4), get<std::uint32_t>(p + 8),
                  get<std::uint16_t>(p + 12), 0};
    p += kFillBytes;
  }
  const char* runs = p;
  const char* text = runs + run_count * kRunBytes;
  const char* end = stored.data() + stored.size();

  const std::size_t limit = std::min(kept, static_cast<std::size_t>(cols));
  VtCell* const cells = into.span(0, static_cast<int>(limit));
  std::size_t run = 0;
  std::size_t run_left = 0;
  VtPen pen;
  bool continuation = false;
  std::size_t blanks = 0;  // left of a run of untouched blanks
  for (std::size_t col = 0; col < limit; ++col) {
    while (run_left == 0 && run < run_count) {
      const char* r = runs + run * kRunBytes;
      run_left = get<std::uint16_t>(r);
      pen = VtPen{get<std::uint32_t>(r + 2), get<std::uint32_t>(r + 6), get<std::uint16_t>(r + 10)};
      ++run;
    }
    // A stretch of printable ASCII in this run, at once.
    if (!continuation && blanks == 0 && text < end && static_cast<unsigned char>(*text) - 0x20u < 0x5Fu) {
      std::size_t n = std::min(limit - col, static_cast<std::size_t>(end - text));
      if (run_left > 0) n = std::min(n, run_left);
      std::size_t k = 0;
      do {
        cells[col + k] = VtCell{static_cast<unsigned char>(text[k]), pen.fg, pen.bg, pen.attrs, 0};
        ++k;
      } while (k < n && static_cast<unsigned char>(text[k]) - 0x20u < 0x5Fu);
      text += k;
      if (run_left > 0) run_left -= k;
      col += k - 1;
      continue;
    }
    if (run_left > 0) --run_left;
    VtCell& cell = cells[col];
    cell = VtCell{0, pen.fg, pen.bg, pen.attrs, 0};
    if (continuation) {
      cell.attrs |= kCellContinuation;
      continuation = false;
      continue;
    }
    if (blanks > 0) {
      --blanks;
      continue;
    }
    if (text >= end) continue;
    if (*text == kBlankRunMark && text + 3 <= end) {
      blanks = get<std::uint16_t>(text + 1) - 1u;
      text += 3;
      continue;
    }
    bool wide = false;
    if (*text == kWideMark) {
      wide = true;
      ++text;
    }
    if (text >= end) continue;
    if (*text == kClusterMark && text + 2 <= end) {
      const std::size_t n = static_cast<unsigned char>(text[1]);
      const std::string_view cluster(text + 2, std::min<std::size_t>(n, static_cast<std::size_t>(end - text - 2)));
      cell.ch = cluster.empty() ? 0 : decode_char(cluster).value;
      into.set_cluster(static_cast<int>(col), cluster);
      text += 2 + cluster.size();
    } else if (*text == kBlankMark) {
      ++text;
    } else if (static_cast<unsigned char>(*text) < 0x80) {
      cell.ch = static_cast<unsigned char>(*text++);
    } else {
      const DecodedChar c = decode_char(std::string_view(text, static_cast<std::size_t>(end - text)));
      cell.ch = c.value;
      text += c.length;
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
  if (width >= cols) {
    into.fill = fill;
  } else if (fill != VtCell{}) {
    // The fill reaches only as far as the row did.
    into.fill = fill;
    into.reserve_to(std::max(static_cast<int>(limit), width));
    into.fill = VtCell{};
  }
  into.set_used(std::min(used, cols));
}

bool VtScrollback::pop_newest(VtRow& into, int cols) {
  if (count_ == 0) return false;
  decode(1, into, cols);
  next_ = (next_ + lines_.size() - 1) % lines_.size();
  --count_;
  if (scrolled_ > 0) --scrolled_;
  if (view_ > count_) view_ = count_;
  ++generation_;
  return true;
}

void VtScrollback::clear() {
  count_ = 0;
  scrolled_ = 0;
  view_ = 0;
  ++generation_;
}

}  // namespace mirelo::vt
