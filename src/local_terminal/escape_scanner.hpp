#pragma once

// The byte pre-scanner in front of the VT100 screen. It keeps its state
// across reads, so a sequence split over any number of chunks is seen whole:
// OSC strings are collected and handed over complete (never to the screen);
// DCS, SOS, PM and APC strings are dropped; every other byte passes on in
// order; and each CSI sequence that ends in "c" or "n" is reported as a
// query right after its bytes have passed, so the screen's cursor is the one
// the query asks about.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirelo::local_terminal {

class EscapeScanner {
 public:
  class Sink {
   public:
    virtual void pass(std::string_view bytes) = 0;
    virtual void osc(std::string_view body) = 0;
    virtual void query(char final, char intermediate, std::optional<long> first_parameter) = 0;

   protected:
    ~Sink() = default;
  };

  // OSC bodies longer than this are dropped whole; everything we read from
  // one is far shorter.
  static constexpr std::size_t kMaxOscBytes = 16384;

  void scan(std::string_view bytes, Sink& sink);

 private:
  enum class State : std::uint8_t { Ground, Escape, Csi, Osc, OscEscape, Ignored, IgnoredEscape };

  void start_csi();
  void csi_byte(unsigned char byte);

  State state_ = State::Ground;
  std::string osc_;
  bool osc_overflow_ = false;
  // The CSI sequence being read.
  char csi_intermediate_ = 0;
  bool csi_at_start_ = true;
  bool csi_in_first_ = true;
  bool csi_has_first_ = false;
  long csi_first_ = 0;
};

}  // namespace mirelo::local_terminal
