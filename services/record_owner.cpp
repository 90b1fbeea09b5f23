/*
 * Maps a null client and a logged-out one alike to the guest owner.
 */
#include "services/record_owner.h"

#include "services/account_client.h"

namespace KagiroRacing {

std::string RecordOwner(const AccountClient* accounts) {
    return accounts != nullptr && accounts->LoggedIn() ? accounts->User->id : std::string("guest");
}

}  // namespace KagiroRacing
