#pragma once

#include <string>

namespace mirelo {

// A random version-4 UUID in lower-case hyphenated text.
std::string random_uuid();

}  // namespace mirelo
