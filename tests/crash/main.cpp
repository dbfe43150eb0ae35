#include "tests/fakes/TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Before anything reads HOME or the XDG folders; each test makes a fresh one of its own.
    TestEnvironment environment;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
