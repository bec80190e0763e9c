// A test-only driver of the updater, built with the tests and never
// installed. It runs the same update flow as `mirelo update`, against a
// release origin on the loopback interface (plain HTTP allowed there), with a
// given executable path standing for the installation, and optionally with a
// fault at the n-th file operation and a trace of every file operation.
//
//   mirelo_update_harness --origin http://127.0.0.1:PORT --executable PATH
//       [--check] [--fail-at N]... [--errno E] [--kill-at N] [--trace FILE]
//
// Operations are numbered from 1 in the order the updater makes them; the
// trace gives each one's number, name and path.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "main/entry.hpp"
#include "update/file_ops.hpp"
#include "main/update_command.hpp"

namespace {

int usage(const char* message) {
  std::fprintf(stderr, "mirelo_update_harness: %s\n", message);
  return 2;
}

bool is_loopback_origin(std::string_view origin) {
  for (std::string_view prefix : {"http://127.0.0.1:", "http://[::1]:", "http://localhost:"}) {
    if (!origin.starts_with(prefix)) continue;
    std::string_view port = origin.substr(prefix.size());
    if (port.empty() || port.size() > 5) return false;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  mirelo::UpdateOptions options;
  mirelo::update::FaultPoint fault;
  std::optional<std::filesystem::path> trace;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--check") {
      options.check = true;
    } else if (arg == "--origin") {
      const char* v = value();
      if (v == nullptr) return usage("--origin needs a value");
      options.release_origin = v;
    } else if (arg == "--executable") {
      const char* v = value();
      if (v == nullptr) return usage("--executable needs a value");
      options.executable = std::filesystem::path(v);
    } else if (arg == "--fail-at" || arg == "--kill-at") {
      const char* v = value();
      if (v == nullptr) return usage("a fault point needs an operation number");
      fault.at.push_back(std::strtoull(v, nullptr, 10));
      fault.action = arg == "--kill-at" ? mirelo::update::FaultPoint::Action::Kill
                                        : mirelo::update::FaultPoint::Action::Fail;
    } else if (arg == "--errno") {
      const char* v = value();
      if (v == nullptr) return usage("--errno needs a value");
      fault.error = std::atoi(v);
    } else if (arg == "--trace") {
      const char* v = value();
      if (v == nullptr) return usage("--trace needs a file");
      trace = std::filesystem::path(v);
    } else {
      return usage("unknown argument");
    }
  }
  if (!is_loopback_origin(options.release_origin)) {
    return usage("--origin must be http on a loopback address with a port");
  }
  if (!options.executable) return usage("--executable is required");

  mirelo::update::enable_file_ops_test_seam(fault, trace);
  auto result = mirelo::run_update_with(options);
  if (!result) {
    std::string report = mirelo::error_report(result.error());
    std::fwrite(report.data(), 1, report.size(), stderr);
    return 1;
  }
  return 0;
}
