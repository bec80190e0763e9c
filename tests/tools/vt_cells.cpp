// A test tool for the differential test against tmux (tests/vt_diff): feeds
// a case to the pane's emulator (the vt layer alone) and prints the screen
// it ends with as JSON: the size, the cursor (its column is the width while
// a wrap is pending), the modes, and the history and screen rows cell by
// cell, plus the main screen's rows while the alternate screen is in use.
//
// Usage: vt_cells CASE_FILE
// A case file is a line "size ROWS COLS", then steps, each "bytes N" and a
// line feed followed by N bytes to feed, or "resize ROWS COLS".

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>

#include "vt/parser.hpp"
#include "vt/state.hpp"

namespace {

using mirelo::vt::VtCell;
using mirelo::vt::VtRow;
using nlohmann::json;

class NoHooks final : public mirelo::vt::VtHooks {
 public:
  void osc(std::string_view) override {}
  void query(const mirelo::vt::VtSequence&) override {}
};

// A colour as null (the default), ["i", index] or ["rgb", r, g, b].
json color_json(mirelo::vt::VtColor c) {
  using mirelo::vt::VtColorKind;
  switch (mirelo::vt::color_kind(c)) {
    case VtColorKind::Indexed: return json::array({"i", mirelo::vt::color_index(c)});
    case VtColorKind::Rgb:
      return json::array({"rgb", mirelo::vt::color_red(c), mirelo::vt::color_green(c), mirelo::vt::color_blue(c)});
    case VtColorKind::Default: break;
  }
  return nullptr;
}

// A row's cells as [text, width, fg, bg, attributes]; a right half is
// ["", 0, ...].
json row_json(const VtRow& row, int cols) {
  json cells = json::array();
  for (int c = 0; c < cols; ++c) {
    const VtCell& cell = row.cell(c);
    std::string text;
    row.append_text(cell, text);
    const int width = cell.continuation() ? 0 : cell.wide() ? 2 : 1;
    cells.push_back(json::array({text, width, color_json(cell.fg), color_json(cell.bg),
                                 cell.attrs & mirelo::vt::kStyleMask}));
  }
  return cells;
}

json grid_json(const mirelo::vt::VtGrid& grid) {
  json rows = json::array();
  for (int r = 0; r < grid.rows(); ++r) rows.push_back(row_json(grid.row(r), grid.cols()));
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vt_cells CASE_FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string word;
  int rows = 0;
  int cols = 0;
  if (!(in >> word >> rows >> cols) || word != "size" || rows < 1 || cols < 1) {
    std::fprintf(stderr, "vt_cells: %s does not start with a size\n", argv[1]);
    return 2;
  }
  NoHooks hooks;
  mirelo::vt::VtParser parser;
  mirelo::vt::VtState state(rows, cols, 4000, hooks);
  while (in >> word) {
    if (word == "bytes") {
      std::size_t n = 0;
      in >> n;
      in.get();  // the line feed
      std::string bytes(n, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(n));
      parser.feed(bytes, state);
    } else if (word == "resize") {
      in >> rows >> cols;
      state.resize(rows, cols);
    } else {
      std::fprintf(stderr, "vt_cells: unknown step %s\n", word.c_str());
      return 2;
    }
  }

  json out;
  out["rows"] = state.rows();
  out["cols"] = state.cols();
  out["cursor"] = json::array({state.cursor_row(), state.cursor_col()});
  out["alternate"] = state.alternate();
  out["modes"] = {{"cursor_visible", state.cursor_visible()}, {"insert", state.insert_mode()},
                  {"application_cursor", state.application_cursor()}, {"autowrap", state.autowrap()},
                  {"origin", state.origin_mode()}, {"scroll_top", state.scroll_top()},
                  {"scroll_bottom", state.scroll_bottom()}};
  json history = json::array();
  const auto& h = state.history();
  for (std::size_t back = h.size(); back > 0; --back) {
    VtRow line;
    h.decode(back, line, state.cols());
    history.push_back(row_json(line, state.cols()));
  }
  out["history"] = std::move(history);
  out["screen"] = grid_json(state.grid());
  if (state.alternate()) out["main"] = grid_json(state.main_grid());
  std::cout << out.dump() << '\n';
  return 0;
}
