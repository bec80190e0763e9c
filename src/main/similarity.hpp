#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace mirelo {

// The Jaro similarity of two UTF-8 texts (by character), from 0 to 1.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `value` when its Jaro similarity is greater
// than 0.7; the first in order wins a tie.
std::optional<std::string_view> most_similar(std::string_view value, std::span<const std::string_view> candidates);

}  // namespace mirelo
