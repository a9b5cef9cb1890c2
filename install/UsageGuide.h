#pragma once

namespace kestrova::install {

// The usage-guide window, shown modally once the menus are in place.
class UsageGuide {
public:
    virtual ~UsageGuide() = default;
    // Returns when the user has closed the window.
    virtual void showModal() = 0;
};

} // namespace kestrova::install
