// Shared main of the test programs: runs the tests, then removes what they left in
// the registry profile of the test program (its key is named after the test program).
#include <gtest/gtest.h>

#include "framework/App.h"
#include "tests/common/TestSupport.h"

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    kvtest::RemoveTestProfile();
    return rc;
}
