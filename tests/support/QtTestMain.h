#pragma once

#include <functional>

namespace kestrova::test {

// Work a Qt test program needs done before its QApplication is made, when the environment still
// counts (folders, scale factor). Make one at namespace scope in the test program:
//
//     const kestrova::test::BeforeQApplication scaled{[] { qputenv("QT_SCALE_FACTOR", "2"); }};
//
// The shared main (QtTestMain.cpp) runs every such hook, in the order they were made.
class BeforeQApplication {
public:
    explicit BeforeQApplication(std::function<void()> hook);
};

} // namespace kestrova::test
