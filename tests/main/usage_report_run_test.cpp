// A second-generation data file asking for the usage report, run by the
// runner as its main file installs it, with "options.ini" naming a loopback
// endpoint: exactly one GET of "/pingback" is made after the first drawn
// frame, none more over 300 frames, and it reaches the endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "../net/http_server.h"
#include "game_harness.h"
#include "headless_start.h"
#include "main/install.h"
#include "manifest.h"
#include "net/http_client.h"
#include "runner/base/async_requests.h"
#include "runner/instances/run_state.h"
#include "runner/loop/runner_main.h"

namespace {

using http_test::Seen;
using http_test::Server;

void (*g_usage_report_run_installed)() = nullptr;
int g_usage_report_run_frame = 0;
// Every request takes the next id as it is made: the ids taken count the
// requests made, where the requests that arrived would miss late ones.
int32_t g_ids_at_first_frame = -1, g_ids_at_last_frame = -1;

void EachFrameUsageReportRun()
{
    if (g_usage_report_run_installed != nullptr) g_usage_report_run_installed();
    if (g_usage_report_run_frame == 0) g_ids_at_first_frame = AsyncRequest_NextId();
    if (++g_usage_report_run_frame >= 300) {
        g_ids_at_last_frame = AsyncRequest_NextId();
        Run_State().room_command = ROOM_COMMAND_END;
    }
}

void Answer(int fd, const Seen&) { Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"); }

const char* kUsageReportRunManifest = R"({
  "header": {"name": "pinger", "bytecode_version": 14, "version": [2, 0, 0, 0], "usage_report": true,
             "window": {"width": 64, "height": 64}, "room_order": [0]},
  "objects": [{"name": "obj_still"}],
  "rooms": [{"name": "room_only", "instances": [{"object": "obj_still", "x": 8, "y": 8}]}]
})";

struct UsageReportRun : ::testing::Test {
    void SetUp() override { harness::ResetAll(); }
    void TearDown() override
    {
        Runner_ResetInstalled();
        harness::ResetAll();
    }
};

TEST_F(UsageReportRun, OneGetReachesTheEndpointAfterTheFirstFrameAndNoneMore)
{
    Server server(Answer);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("usage_report_run_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::vector<uint8_t> bytes = BuildDataFile(kUsageReportRunManifest, dir.string());
    std::ofstream(dir / "pinger.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::ofstream(dir / "options.ini") << "[DEFAULT]\nUsageReportURL=" << server.Url("") << "\n";

    g_usage_report_run_frame = 0;
    g_usage_report_run_installed = StartHeadless(dir / "pinger.win", EachFrameUsageReportRun);
    EXPECT_EQ(Runner_Main(), 0);
    EXPECT_EQ(g_ids_at_last_frame - g_ids_at_first_frame, 1) << "requests made after the first frame";
    // The request runs on its own thread: it arrives in its own time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && server.Requests().empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].head.rfind("GET /pingback?data=", 0), 0u) << server.Requests()[0].head;
    Http_Reset();
    std::filesystem::remove_all(dir);
}

}  // namespace
