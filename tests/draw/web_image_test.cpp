// Backgrounds and sprites loaded from web addresses: the slot is answered at
// once, the image arrives with the image-loaded completion, and failed or
// undecodable downloads still complete with their map.
#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "../net/http_server.h"
#include "../support/line_console.h"
#include "data/async_results.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_tables.h"
#include "draw/sprites/background.h"
#include "draw/sprites/background_file.h"
#include "draw/sprites/sprite.h"
#include "draw/sprites/sprite_runtime.h"
#include "draw/sprites/web_image.h"
#include "fixture.h"
#include "net/http_client.h"
#include "runner/base/async_requests.h"
#include "runner/instances/event_type.h"

namespace {

using http_test::Seen;
using http_test::Server;

// What a completed image load answered.
struct Loaded {
    // Stays -1 until a completion handler has answered with its event number.
    int32_t event = -1;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
};

// Runs real downloads from a small local server. A test starts one request, checks that the slot
// is still empty, and then calls Complete to play the part of the asynchronous pass.
class WebImages : public DrawTest {
protected:
    LineConsole errors;
    tagIConsole* saved = nullptr;

    void SetUp() override
    {
        DrawTest::SetUp();
        DS_Reset();
        AsyncRequest_Reset();
        Async_InstallDataServices();
        // Web images download only through an installed fetcher; this one uses the script HTTP
        // client that Complete polls.
        WebImage_SetFetcher(Http_ScriptGet);
        saved = ErrorConsole;
        ErrorConsole = &errors;
    }
    void TearDown() override
    {
        AsyncRequest_Reset();
        Http_Reset();
        WebImage_SetFetcher(nullptr);
        DS_Reset();
        // The console is a member of this fixture and is destroyed with it, so the global pointer
        // must not keep pointing at it.
        ErrorConsole = saved;
        DrawTest::TearDown();
    }

    // Waits for the request at the head of the list to finish, then runs its
    // completion as the asynchronous pass would and reads the map it made.
    static Loaded Complete()
    {
        Loaded out;
        // Needs a pending request, since the head is used without a null check. The tests keep one
        // request at a time, so the head is the one just started.
        HTTP_REQ_CONTEXT* r = AsyncRequest_Head();
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (r->status != REQUEST_FINISHED && std::chrono::steady_clock::now() < until) {
            // The request makes progress only when polled, so sleeping alone would never finish
            // it. The five-second limit keeps a stuck download from hanging the test run.
            Http_Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(r->status, REQUEST_FINISHED);
        // Taken off the list before it is deleted below, so the list never holds a dangling
        // pointer.
        AsyncRequest_Unlink(r);
        int32_t map = -1;
        // The handler returns the event number and puts the id of the map it made into the last
        // argument.
        out.event = r->result_handler(r, r->user_data, &map);
        CDS_Map* m = DS_Map_Get(map);
        // Copies the map into plain containers, split by value kind, because the map itself is
        // destroyed before the tests look at the results.
        for (MapEntry* e = m ? m->FindFirstKey() : nullptr; e != nullptr; e = m->FindNextKey(&e->key)) {
            std::string key = RValue_GetStringText(&e->key);
            if (e->value.Kind() == VALUE_STRING) out.texts[key] = RValue_GetStringText(&e->value);
            else out.reals[key] = e->value.val;
        }
        DS_Map_DestroyIndex(map);
        // The request's own cleanup is optional and has to run while the request still exists.
        if (r->cleanup) r->cleanup(r);
        delete r;
        return out;
    }
};

// Builds a complete HTTP/1.1 reply. Content-Length is taken from the body, so an empty body is a
// valid reply of length 0.
std::string Answer(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

TEST_F(WebImages, AddAnswersTheSlotAtOnceAndTheImageArrivesWithTheEvent)
{
    Bytes png = SolidPNG(7, 5, 0xFF0000FF);
    // The body is built from a range because PNG data contains zero bytes, and a C string would
    // end at the first one.
    Server server([&](int fd, const Seen&) { Server::Send(fd, Answer("200 OK", std::string(png.begin(), png.end()))); });
    const std::string url = server.Url("/bg.png");
    const int count = Background_Count();
    const int index = Background_Add(url.c_str(), false, false, true);
    // The new slot goes at the end, so its index equals the count before the call.
    EXPECT_EQ(index, count);
    ASSERT_NE(Background_Get(index), nullptr);
    EXPECT_EQ(Background_Get(index)->GetWidth(), 0);
    Loaded done = Complete();
    EXPECT_EQ(done.event, OTHER_ASYNC_FIRST);
    EXPECT_EQ(done.texts["filename"], url);
    EXPECT_EQ(done.reals["id"], index);
    EXPECT_EQ(done.reals["http_status"], 200);
    EXPECT_EQ(done.reals["status"], 0);
    EXPECT_EQ(Background_Get(index)->GetWidth(), 7);
    EXPECT_EQ(Background_Get(index)->GetHeight(), 5);
}

TEST_F(WebImages, WithoutAFetcherNoDownloadStartsAndTheSlotStaysEmpty)
{
    WebImage_SetFetcher(nullptr);
    const int sprite = Sprite_Add("http://127.0.0.1:9/s.png", 1, false, false, false, 0, 0);
    const int background = Background_Add("http://127.0.0.1:9/b.png", false, false, true);
    // No request was queued, yet both calls still made a slot. Scripts get a valid index either
    // way.
    EXPECT_EQ(AsyncRequest_Head(), nullptr);
    ASSERT_NE(Sprite_Get(sprite), nullptr);
    EXPECT_EQ(Sprite_Get(sprite)->frame_count, 0);
    ASSERT_NE(Background_Get(background), nullptr);
    EXPECT_EQ(Background_Get(background)->GetWidth(), 0);
}

TEST_F(WebImages, ReplaceAnswersFalseAndRefillsTheSlotLater)
{
    Bytes png = SolidPNG(3, 9, 0x00FF00FF);
    Server server([&](int fd, const Seen&) { Server::Send(fd, Answer("200 OK", std::string(png.begin(), png.end()))); });
    const int index = Background_AddEmpty();
    // False here does not mean failure: the download has started, but nothing was replaced yet.
    // The image arrives with the completion.
    EXPECT_FALSE(Background_Replace(index, server.Url("/r.png").c_str(), false, false, true));
    Loaded done = Complete();
    EXPECT_EQ(done.reals["id"], index);
    EXPECT_EQ(Background_Get(index)->GetWidth(), 3);
    EXPECT_EQ(Background_Get(index)->GetHeight(), 9);
}

TEST_F(WebImages, UndecodableOrMissingDownloadsStillComplete)
{
    // The script status follows the body and not the HTTP code: a 404 with text gives 0 like a
    // 200, while a 404 without a body gives -1. The decode error is logged only for the 200 reply
    // that is not an image.
    struct Case {
        const char* status;
        const char* body;
        bool logged;
        double script_status;
    } cases[] = {
        {"200 OK", "not an image", true, 0},
        {"404 Not Found", "", false, -1},
        {"404 Not Found", "missing", false, 0},
    };
    for (const Case& c : cases) {
        errors.lines.clear();
        Server server([&](int fd, const Seen&) { Server::Send(fd, Answer(c.status, c.body)); });
        const std::string url = server.Url("/x");
        const int index = Background_Add(url.c_str(), false, false, true);
        Loaded done = Complete();
        EXPECT_EQ(done.event, OTHER_ASYNC_FIRST) << c.status;
        // atoi stops at the space, so "404 Not Found" gives 404.
        EXPECT_EQ(done.reals["http_status"], std::atoi(c.status)) << c.status;
        EXPECT_EQ(done.reals["status"], c.script_status) << c.status;
        EXPECT_EQ(Background_Get(index)->GetWidth(), 0) << c.status;
        EXPECT_EQ(errors.Has("Failed to decode data in Sprite_Add " + url + "\n"), c.logged) << c.status;
    }
}

TEST_F(WebImages, SpriteAddGivesAFramelessNamedSlotUntilTheEvent)
{
    Bytes png = SolidPNG(8, 4, 0x0000FFFF);
    Server server([&](int fd, const Seen&) { Server::Send(fd, Answer("200 OK", std::string(png.begin(), png.end()))); });
    const std::string url = server.Url("/s.png");
    const int count = Sprite_Count();
    const int index = Sprite_Add(url.c_str(), 2, false, false, false, 1, 3);
    ASSERT_EQ(index, count);
    // The slot can be found under a generated name even before its image arrives.
    EXPECT_EQ(Sprite_Find(("__newsprite" + std::to_string(index)).c_str()), index);
    EXPECT_EQ(Sprite_Get(index)->frame_count, 0);
    Loaded done = Complete();
    EXPECT_EQ(done.event, OTHER_ASYNC_FIRST);
    EXPECT_EQ(done.texts["filename"], url);
    EXPECT_EQ(done.reals["id"], index);
    EXPECT_EQ(done.reals["http_status"], 200);
    EXPECT_EQ(done.reals["status"], 0);
    EXPECT_EQ(Sprite_Get(index)->frame_count, 2);
    // The image is 8 wide and was added as 2 frames, so each frame is 8 / 2 = 4 wide and keeps the
    // full height of 4.
    EXPECT_EQ(Sprite_Get(index)->width, 4);
    EXPECT_EQ(Sprite_Get(index)->height, 4);
    // The origin was given in the call and has to be kept with the request until the frames are
    // made.
    EXPECT_EQ(Sprite_Get(index)->origin_y, 3);
}

TEST_F(WebImages, SpriteReplaceAnswersFalseKeepsOldFramesUntilTheEventAndFailuresLeaveThem)
{
    Bytes png = SolidPNG(6, 2, 0x0000FFFF);
    Server server([&](int fd, const Seen& seen) {
        // rfind with position 0 tests only the start of the request, so the path alone picks the
        // reply: garbage, an empty 404, or the image.
        if (seen.head.rfind("GET /bad", 0) == 0) Server::Send(fd, Answer("200 OK", "garbage"));
        else if (seen.head.rfind("GET /gone", 0) == 0) Server::Send(fd, Answer("404 Not Found", ""));
        else Server::Send(fd, Answer("200 OK", std::string(png.begin(), png.end())));
    });
    const int index = Sprite_AddEmpty();
    EXPECT_FALSE(Sprite_Replace(index, server.Url("/ok").c_str(), 1, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Get(index)->frame_count, 0);
    Complete();
    EXPECT_EQ(Sprite_Get(index)->frame_count, 1);
    EXPECT_EQ(Sprite_Get(index)->width, 6);

    errors.lines.clear();
    const std::string bad = server.Url("/bad");
    EXPECT_FALSE(Sprite_Replace(index, bad.c_str(), 1, false, false, false, 0, 0));
    Loaded undecodable = Complete();
    EXPECT_EQ(undecodable.reals["status"], 0);
    EXPECT_TRUE(errors.Has("Failed to decode data in Sprite_Add " + bad + "\n"));
    EXPECT_FALSE(Sprite_Replace(index, server.Url("/gone").c_str(), 1, false, false, false, 0, 0));
    Loaded missing = Complete();
    EXPECT_EQ(missing.reals["http_status"], 404);
    EXPECT_EQ(missing.reals["status"], -1);
    // The width of 6 comes from the first, successful replace. Both the undecodable reply and the
    // empty 404 must leave those frames in place.
    EXPECT_EQ(Sprite_Get(index)->width, 6) << "failed downloads keep the frames";
    // The count is one past the last valid index. False is also the answer for a started download,
    // so the empty request list is what shows that nothing was queued.
    EXPECT_FALSE(Sprite_Replace(Sprite_Count(), server.Url("/ok").c_str(), 1, false, false, false, 0, 0));
    EXPECT_EQ(AsyncRequest_Count(), 0);
}

}  // namespace
