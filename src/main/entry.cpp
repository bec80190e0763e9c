#include "main/entry.hpp"

namespace mirelo {

int main_entry(int, char**) { return 0; }

}  // namespace mirelo
