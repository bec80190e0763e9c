#pragma once

// Streaming SHA-256 over OpenSSL's EVP interface.

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

namespace mirelo::update {

using Digest = std::array<unsigned char, 32>;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::byte> bytes);
  void update(std::string_view bytes) { update(std::as_bytes(std::span(bytes.data(), bytes.size()))); }
  // The digest of everything fed so far; the state is not usable afterwards.
  Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirelo::update
