// libcurl is opened on first use: a library that cannot be opened is
// reported by name, and URLs and requests fail instead of running on
// entries that were never resolved; a request ends at once as a failed one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/curl_library.h"
#include "net/http_client.h"
#include "runner/base/async_requests.h"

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
            if (Http_ParseUrl("http://example.test/", &target)) std::exit(5);
            // A request still ends, failed, so that its id gets an event and
            // what it holds is given back.
            Http_Get("http://example.test/", 0, nullptr, nullptr, nullptr);
            HTTP_REQ_CONTEXT* request = AsyncRequest_Head();
            if (request == nullptr || request->status != REQUEST_FINISHED) std::exit(6);
            std::exit(Http_Failed(request) ? 0 : 7);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
