// The reason behind each reply status of zelkor-server (docs/protocol.md), natively.
#include "engine/UploadFailure.h"

#include <gtest/gtest.h>

TEST(UploadFailure, EveryStatusTheServerSendsHasItsReason) {
    struct Case {
        std::int32_t status;
        UploadFailure reason;
    };
    const Case cases[] = {
        {1, UPFAIL_ACCESS_CODE},   {2, UPFAIL_NAME_REFUSED}, {3, UPFAIL_OUT_OF_PLACE},  {5, UPFAIL_TOO_LARGE},
        {6, UPFAIL_DATA_MISMATCH}, {7, UPFAIL_OUT_OF_SPACE}, {8, UPFAIL_SERVER_STATUS}, {-1, UPFAIL_SERVER_STATUS},
        {4, UPFAIL_SERVER_STATUS},  // "exists" where a reply must be 0 is another status
    };
    for (const Case& c : cases) EXPECT_EQ(FailureOfServerStatus(c.status), c.reason) << "status " << c.status;
}

TEST(UploadFailure, TheNumbersAPageReadsStayAsTheyAre) {
    EXPECT_EQ(UPFAIL_CONNECT, 1);
    EXPECT_EQ(UPFAIL_OUT_OF_SPACE, 9);
    EXPECT_EQ(UPFAIL_FILE_LOCKED, 13);
    EXPECT_EQ(UPFAIL_REPLACE_CANCELLED, 17);
    EXPECT_EQ(UPFAIL_STOPPED, 18);
    EXPECT_EQ(UPFAIL_LAST, 20);
}
