#pragma once

#include <cstdint>

namespace KagiroRacing {

// The front-end page the account and online clients choose and the interface draws.
enum class PortalPage : int32_t {
    Entry = 0,
    Login = 1,
    Register = 2,
    Profile = 3,
    Settings = 4,
    Online = 5,
    Controls = 6
};

}  // namespace KagiroRacing
