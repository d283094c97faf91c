// The words of every failure reason, as a page gets them.
#include "panel/FailureTexts.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(FailureTexts, EveryReasonHasItsOwnWords) {
    std::set<std::string> seen;
    for (std::int32_t reason = 1; reason <= UPFAIL_LAST; ++reason) {
        const CString text = FailureText(UploadFailureCause{reason, 0});
        EXPECT_GE(text.GetLength(), 8) << "reason " << reason;
        EXPECT_TRUE(seen.insert(std::string(text.GetString())).second) << "reason " << reason << " repeats a text";
    }
    EXPECT_TRUE(FailureText(UploadFailureCause{}).IsEmpty());
    EXPECT_TRUE(FailureText(UploadFailureCause{UPFAIL_LAST + 1, 0}).IsEmpty());
}

TEST(FailureTexts, AnotherServerStatusNamesTheStatus) {
    // "the server returned status" and 42, in code page 936.
    EXPECT_STREQ(FailureText(UploadFailureCause{UPFAIL_SERVER_STATUS, 42}).GetString(),
                 "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8\xD7\xB4\xCC\xAC"
                 "42");
    // The detail of any other reason is not part of the words.
    EXPECT_EQ(FailureText(UploadFailureCause{UPFAIL_FILE_LOCKED, 32}),
              FailureText(UploadFailureCause{UPFAIL_FILE_LOCKED, 0}));
}
