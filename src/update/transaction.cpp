#include "update/transaction.hpp"

namespace mirelo::update {

// Fails closed until the transaction checks are in place.
Status validate_transaction(const std::filesystem::path&, const Plan&, std::string_view) {
  return fail("Invalid update transaction");
}

}  // namespace mirelo::update
