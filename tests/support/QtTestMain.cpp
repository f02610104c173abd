// main() for tests that need a QApplication: Qt first, then GoogleTest.
// Listing the tests (ctest does it before it runs them, in its own
// environment, possibly without a display) needs no QApplication.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>

namespace
{
bool OnlyListsTests(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    }
    return false;
}
} // namespace

int main(int argc, char** argv)
{
    if (OnlyListsTests(argc, argv))
    {
        ::testing::InitGoogleTest(&argc, argv);
        return RUN_ALL_TESTS();
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
