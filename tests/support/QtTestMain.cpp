// The main of test programs that need a Qt application: offscreen, with the software renderer,
// unless the environment names another platform. A program sets up what else it needs before
// the application is made with kestrova::test::BeforeQApplication.
#include "tests/support/QtTestMain.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <utility>
#include <vector>

namespace kestrova::test {
namespace {

// Hooks register during static initialisation, in any order across files: a function-local
// list exists before the first of them.
std::vector<std::function<void()>>& hooks() {
    static std::vector<std::function<void()>> list;
    return list;
}

} // namespace

BeforeQApplication::BeforeQApplication(std::function<void()> hook) {
    hooks().push_back(std::move(hook));
}

} // namespace kestrova::test

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    for (const auto& hook : kestrova::test::hooks())
        hook();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
