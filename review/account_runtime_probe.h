#pragma once

namespace KagiroRacing {

// The account acceptance harness. Not built yet: it never runs.
class AccountRuntimeProbe {
public:
    bool Active = false;
};

}  // namespace KagiroRacing
