// The usage report hook: the random draw it always makes, and the one GET it
// sends only to a configured endpoint.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "percent_decode.h"
#include "../net/http_server.h"
#include "core/streams/digest.h"
#include "core/maths/random.h"
#include "data/async_results.h"
#include "data/ds/ds_tables.h"
#include "net/http_client.h"
#include "platform/services/usage_report.h"
#include "runner/base/async_requests.h"
#include "runner/base/command_line.h"
#include "runner/datafile/game_header.h"

namespace {

using http_test::Seen;
using http_test::Server;

// Each test starts from reset tables, requests, settings and random generator, because the tests
// compare request ids and draws exactly and anything left by a neighbour would shift them.
class UsageReportSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DS_Reset();
        AsyncRequest_Reset();
        Async_InstallDataServices();
        Header_ResetSettings();
        Runner_ResetSettings();
        // The second test expects "micN" to be 0 and "aud" to be unknown under this setting.
        Runner_Settings().no_audio = true;
        Random_Reset();
    }
    // A test's server is a local of its body and is already gone here, so what remains to clear is
    // the client side and the shared state.
    void TearDown() override
    {
        AsyncRequest_Reset();
        Http_Reset();
        DS_Reset();
        Header_ResetSettings();
        Runner_ResetSettings();
        Random_Reset();
    }
    // The draw after the one the report would take.
    static uint32_t SecondDraw()
    {
        // The first reset makes the answer the same on every call; the last one leaves the
        // generator at its start instead of two draws on.
        Random_Reset();
        Random_Next();
        const uint32_t second = Random_Next();
        Random_Reset();
        return second;
    }
    static std::vector<Seen> WaitForRequests(Server& server, size_t count, int ms)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // The client is polled on this thread between looks at the server. The loop ends as soon
        // as enough requests are in, and at the deadline it gives up with fewer, so callers must
        // check the size.
        while (std::chrono::steady_clock::now() < until && server.Requests().size() < count) {
            Http_Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return server.Requests();
    }
};

void AnswerUsageReportSend(int fd, const Seen&) { Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); }

std::string QueryValue(const std::string& head, const std::string& key)
{
    const size_t start = head.find(key + "=");
    if (start == std::string::npos) return "";
    // In "GET /pingback?data=ab&validate=2a10 HTTP/1.1" the key data gives start 14, from 14 + 4 +
    // 1 = 19 and an & at 21, so the two characters "ab" come back. The last value ends at the
    // space before HTTP/1.1.
    const size_t from = start + key.size() + 1;
    return head.substr(from, head.find_first_of("& ", from) - from);
}

}  // namespace

TEST_F(UsageReportSendTest, NothingIsSentWithoutEndpointOrUsageWord)
{
    Server server(AnswerUsageReportSend);
    struct Case {
        uint32_t usage;
        bool endpoint;
        bool draws;
    };
    // Usage 1 without an endpoint still takes its draw; usage 0 takes none, whether or not an
    // endpoint is set.
    const Case cases[] = {{1, false, true}, {0, true, false}, {0, false, false}};
    // Every request takes the next id as it is made: none taken, none sent.
    const int32_t next = AsyncRequest_NextId();
    for (const Case& c : cases) {
        const uint32_t second = SecondDraw();
        Random_Reset();
        const uint32_t first = Random_Next();
        Random_Reset();
        Header_Settings().usage_report = c.usage;
        Runner_Settings().usage_report_url = c.endpoint ? server.Url("") : "";
        UsageReport();
        // The draw that follows tells whether the report took one: it is the second of the
        // sequence if so, and still the first if not.
        EXPECT_EQ(Random_Next(), c.draws ? second : first) << c.usage << c.endpoint;
        EXPECT_EQ(AsyncRequest_NextId(), next) << c.usage << c.endpoint;
    }
    EXPECT_EQ(AsyncRequest_Count(), 0);
    EXPECT_EQ(Http_RunningCount(), 0);
    // The same probe sees a report that is sent: it is the only one to arrive.
    Header_Settings().usage_report = 1;
    Runner_Settings().usage_report_url = server.Url("");
    UsageReport();
    EXPECT_EQ(AsyncRequest_NextId(), next + 1);
    EXPECT_EQ(WaitForRequests(server, 1, 30000).size(), 1u);
}

TEST_F(UsageReportSendTest, OneGetCarriesTheReportTextToTheEndpoint)
{
    Server server(AnswerUsageReportSend);
    HeaderSettings& h = Header_Settings();
    h.usage_report = 1;
    h.game_name = "Probe";
    h.major = 2;
    Runner_Settings().usage_report_url = server.Url("");
    UsageReport();
    const std::vector<Seen> seen = WaitForRequests(server, 1, 5000);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].head.rfind("GET /pingback?data=", 0), 0u) << seen[0].head;
    const std::string b64 = PercentDecode(QueryValue(seen[0].head, "data"));
    const std::string validate = QueryValue(seen[0].head, "validate");
    ASSERT_EQ(validate.size(), 4u);
    // The report's own draw is not known here, so it is read back from the first two digits: "2a"
    // in base 16 gives 42. The digits are then worked out again from that draw and the received
    // Base64 text.
    EXPECT_EQ(validate, UsageReport_ValidationDigits(b64, uint32_t(std::stoul(validate.substr(0, 2), nullptr, 16))));
    std::vector<uint8_t> packed(b64.size() + 1);
    packed.resize(Base64_Decode(b64.c_str(), packed.data(), packed.size(), false));
    std::string text(8192, '\0');
    // On entry size is the room in the buffer, and uncompress sets it to the real length. A text
    // over 8192 bytes would fail the Z_OK check.
    uLongf size = text.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &size, packed.data(), uLong(packed.size())), Z_OK);
    text.resize(size);
    // The machine members hold live memory figures; the rest is fixed.
    const std::string expected = UsageReport_BuildText(UsageReport_GatherFacts());
    EXPECT_EQ(text.substr(0, text.find("\"cpu\"")), expected.substr(0, expected.find("\"cpu\"")));
    EXPECT_EQ(text.substr(text.find("\"win\"")), expected.substr(expected.find("\"win\"")));
    EXPECT_NE(text.find("\"gN\" : \"Probe\", "), std::string::npos);
    EXPECT_NE(text.find("\"micN\" : \"0\", \"aud\" : \"unknown\", "), std::string::npos);
    // These are the very last bytes unpacked, so the packed text carries no terminating zero.
    EXPECT_EQ(text.substr(text.size() - 3), "\" }");
}
