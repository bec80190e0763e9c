#include "main/entry.hpp"

#include <cstdlib>
#include <exception>
#include <fmt/format.h>
#include <unistd.h>

#include "base/output.hpp"
#include "main/run_cli.hpp"
#include "base/text.hpp"

namespace mirelo {
namespace {

// Status of a failure the program did not expect (an exception that escaped
// every flow); stack unwinding has restored the terminal by then.
constexpr int kInternalFailureStatus = 101;

[[noreturn]] void report_and_exit(const AppError& error) {
  flush_stdout();
  write_all(STDERR_FILENO, error_report(error));
  // At once: threads of the chat session may still run, and nothing else
  // must be written after the report.
  std::_Exit(1);
}

}  // namespace

std::string error_report(const AppError& error) {
  return fmt::format("mirelo: {}\n", strip_control_chars(error.message()));
}

int main_entry(int argc, char** argv) {
  try {
    Result<int> status = run_cli(argc, argv);
    if (!status) report_and_exit(status.error());
    flush_stdout();
    return *status;
  } catch (const std::exception& e) {
    flush_stdout();
    write_all(STDERR_FILENO, fmt::format("mirelo: internal failure: {}\n", strip_control_chars(e.what())));
  } catch (...) {
    flush_stdout();
    write_all(STDERR_FILENO, "mirelo: internal failure\n");
  }
  return kInternalFailureStatus;
}

}  // namespace mirelo
