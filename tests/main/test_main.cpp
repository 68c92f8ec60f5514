// The main of the test programs that drive the intro: every test case starts with the program's
// globals at their load-time values, as a freshly loaded program has them, whatever the cases
// run before it left there and in whatever order they run.
#include <gtest/gtest.h>

#include "intro/flow/intro_main.h"

namespace {

class FreshProgramImage : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { intro::ReloadProgramImage(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshProgramImage);
    return RUN_ALL_TESTS();
}
