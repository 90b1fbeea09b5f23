#pragma once

#include <string>

namespace KagiroRacing {

class AccountClient;

// The owner of the local records: the logged-in account's id, else "guest".
std::string RecordOwner(const AccountClient* accounts);

}  // namespace KagiroRacing
