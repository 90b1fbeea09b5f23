#include "services/record_owner.h"

#include "services/account_client.h"

namespace KagiroRacing {

std::string RecordOwner(const AccountClient* accounts) {
    (void)accounts;
    return "guest";
}

}  // namespace KagiroRacing
