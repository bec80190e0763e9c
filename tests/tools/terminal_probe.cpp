// A test-only program that sets the terminal up the way the chat does, draws
// one frame, reports the keys it reads to a file, and then leaves in the way
// its first argument names: normally, with an error, through an uncaught
// exception, or by a fatal signal.

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "term/input_reader.hpp"
#include "term/raw_mode.hpp"
#include "term/terminal_restore.hpp"
#include "term/tty.hpp"
#include "tui/paragraph.hpp"
#include "tui/terminal.hpp"
#include "tui/terminal_backend.hpp"

namespace {

using namespace mirelo;

std::string describe(const term::InputEvent& event) {
  if (const auto* k = std::get_if<term::KeyEvent>(&event)) {
    return "key " + std::to_string(static_cast<int>(k->code)) + " " + std::to_string(static_cast<std::uint32_t>(k->ch)) +
           " " + std::to_string(k->f) + " " + std::to_string(k->modifiers);
  }
  if (const auto* p = std::get_if<term::PasteEvent>(&event)) return "paste " + std::to_string(p->text.size());
  if (std::holds_alternative<term::EndOfInput>(event)) return "end";
  return "resize";
}

// Reads keys until Enter or the end of input, reporting each one.
Status read_keys(std::ofstream& report) {
  term::InputReader reader;
  while (true) {
    pollfd p{reader.fd(), POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) continue;
    if (auto read = reader.read(); !read) return read;
    while (auto event = reader.next()) {
      report << describe(*event) << std::endl;
      if (std::holds_alternative<term::EndOfInput>(*event)) return {};
      const auto* k = std::get_if<term::KeyEvent>(&*event);
      if (k != nullptr && k->code == term::KeyCode::Enter && k->modifiers == term::kNone) return {};
    }
  }
}

Status session(std::string_view mode, const char* report_path) {
  if (!term::stdin_is_terminal() || !term::stdout_is_terminal()) return fail("not a terminal");
  if (auto entered = term::enter_terminal_mode(); !entered) return entered;
  term::install_crash_hook();
  term::TerminalRestoreGuard guard;
  if (auto paste = term::enable_bracketed_paste(); !paste) return paste;
  tui::TerminalBackend backend;
  tui::Terminal terminal(backend);
  if (auto drawn = terminal.draw([](tui::Frame& f) { f.render(tui::Paragraph(tui::Text("probe ready")), f.area()); });
      !drawn) {
    return drawn;
  }
  std::ofstream report(report_path);
  if (auto keys = read_keys(report); !keys) return keys;
  report << "done" << std::endl;
  if (mode == "error") return fail("probe failed on purpose");
  if (mode == "exception") throw std::runtime_error("probe throws on purpose");
  if (mode == "segv") ::raise(SIGSEGV);
  if (mode == "abort") std::abort();
  if (mode == "closed-stdout") ::close(1);
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  auto result = session(argv[1], argv[2]);
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().message().c_str());
    return 1;
  }
  return 0;
}
