// libcurl is opened on first use: a library that cannot be opened is
// reported by name, and URLs and requests fail instead of running on
// entries that were never resolved.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/curl_library.h"
#include "net/http_client.h"

namespace {

TEST(CurlLibraryDeathTest, AMissingLibraryIsReportedAndNothingRunsOnIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing loaded libcurl yet
    EXPECT_EXIT(
        {
            Curl_SetLibraryName("libcurl-absent.so.4");
            std::string error;
            if (Curl_Load(&error) != nullptr) std::exit(2);
            if (error.find("cannot load libcurl-absent.so.4") == std::string::npos) std::exit(3);
            std::string again;
            if (Curl_Load(&again) != nullptr || again != error) std::exit(4);
            HttpTarget target;
            std::exit(Http_ParseUrl("http://example.test/", &target) ? 5 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
