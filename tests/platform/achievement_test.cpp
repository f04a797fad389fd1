// The achievement queue and its cache file, the step machine under the test
// seam, and the posting and cloud built-ins' argument checks and answers.
#include <cstring>
#include <functional>
#include <string>

#include "data/ds/ds_engine.h"
#include "data/ds/ds_map.h"
#include "platform/builtins/builtins_achievement.h"
#include "platform/services/achievement_queue.h"
#include "runner/base/async_requests.h"
#include "platform_test_support.h"

#include "../support/read_bounds.h"

namespace platform_test {
namespace {

// Kind 1 "a" with 0x04030201, kind 2 "bc" with the float 1.5: 10 + 11 bytes.
std::string TwoRecords()
{
    const char bytes[] = "\x01\x00\x00\x00"
                         "a\0"
                         "\x01\x02\x03\x04"
                         "\x02\x00\x00\x00"
                         "bc\0"
                         "\x00\x00\xC0\x3F";
    return std::string(bytes, sizeof bytes - 1);
}

class Achievements : public PlatformTest {
protected:
    void TearDown() override
    {
        AsyncRequest_Reset();
        PlatformTest::TearDown();
    }

    std::string CacheFile() const { return Achievement_CacheFileName(); }

    std::string CacheBytes() const
    {
        size_t size = 0;
        uint8_t* data = LoadSave_ReadSaveFile(CacheFile().c_str(), &size);
        if (data == nullptr) return "<none>";
        std::string bytes(reinterpret_cast<char*>(data), size);
        MM_FREE(data);
        return bytes;
    }

    void LoadFrom(const std::string& bytes)
    {
        Achievement_Reset();
        ASSERT_TRUE(LoadSave_WriteSaveFile(CacheFile().c_str(), bytes.data(), bytes.size()));
        Achievement_LoadCache();
    }
};

TEST_F(Achievements, TheCacheFileLoadsInOrderAndTheEndOfRunWritesTheSameBytes)
{
    EXPECT_EQ(CacheFile(), "playerachievementcache.dat");
    const std::string file = TwoRecords();
    ASSERT_EQ(file.size(), 21u);
    LoadFrom(file);
    const std::vector<AchievementRecord> want = {{1, "a", 0x04030201u}, {2, "bc", 0x3FC00000u}};
    EXPECT_EQ(Achievement_Entries(), want);

    ASSERT_TRUE(LoadSave_DeleteSaveFile(CacheFile().c_str()));
    Vandu_Shutdown();
    EXPECT_EQ(CacheBytes(), file);

    // Registration fills the queue from the file too.
    Achievement_Reset();
    InitVanduFunctions();
    EXPECT_EQ(Achievement_Entries(), want);
}

TEST_F(Achievements, AFileCutInsideItsLastRecordLoadsTheWholeOnes)
{
    const std::string file = TwoRecords();
    for (size_t cut : {20u, 17u, 14u, 12u, 11u}) {
        LoadFrom(file.substr(0, cut));
        const std::vector<AchievementRecord> want = {{1, "a", 0x04030201u}};
        EXPECT_EQ(Achievement_Entries(), want) << "cut at " << cut;
        EXPECT_EQ(CacheBytes(), file.substr(0, 10)) << "rewritten with the whole records, cut at " << cut;
    }
    LoadFrom(std::string("\x01\x00\x00", 3));
    EXPECT_TRUE(Achievement_Entries().empty());
}

// The file is read a piece of 64 KiB at a time: records of every length
// across the pieces' ends load as from one block.
TEST_F(Achievements, RecordsAcrossThePiecesTheFileIsReadInLoadWhole)
{
    std::string file;
    std::vector<AchievementRecord> want;
    for (uint32_t i = 0; i < uint32_t(kAchievementQueueLimit); ++i) {
        const std::string name(i * 37 % 301 + 1, char('a' + i % 26));
        want.push_back({i, name, i * 7});
        file += std::string(reinterpret_cast<const char*>(&i), 4) + name + '\0';
        const uint32_t value = i * 7;
        file += std::string(reinterpret_cast<const char*>(&value), 4);
    }
    ASSERT_GT(file.size(), size_t(4) << 16);
    LoadFrom(file);
    EXPECT_EQ(Achievement_Entries(), want);
}

// A save-area file at the bound of what is read whole, in a child of its
// own under an address space of 4 GiB: the cache of zeros (empty names)
// is read as far as the queue's room, and a file handed to the cloud is
// opened, not read.
TEST_F(Achievements, TheCacheAndACloudFileAtTheBoundCostNoCopyOfTheFile)
{
    Value text("my save"), file("bound.sav");
    const struct {
        const char* reader;
        std::string path;
        std::function<int()> call;
    } rows[] = {
        {"the achievement cache", LoadSave_ResolveSavePath(CacheFile().c_str()),
         [] {
             Achievement_Reset();
             Achievement_LoadCache();
             return read_bounds::Answered(Achievement_Entries().size() == size_t(kAchievementQueueLimit + 1));
         }},
        {"cloud_file_save", (game / "bound.sav").string(),
         [&] {
             AsyncRequest_TakeId();
             const int32_t next = AsyncRequest_NextId();
             return read_bounds::Answered(CallReal("cloud_file_save", {&file, &text}) == next);
         }},
    };
    for (const auto& row : rows) {
        ASSERT_FALSE(row.path.empty()) << row.reader;
        fs::create_directories(fs::path(row.path).parent_path());
        read_bounds::Check({row.reader, read_bounds::kFileBound, false, row.call}, row.path);
    }
}

TEST_F(Achievements, TheQueueRefusesItsEntryBeyondTheLimit)
{
    // A file of 2050 records loads the first 2049; an enqueued one is refused too.
    std::string file;
    for (int i = 0; i < kAchievementQueueLimit + 2; ++i) file += std::string("\x01\x00\x00\x00x\0\x07\x00\x00\x00", 10);
    LoadFrom(file);
    EXPECT_EQ(Achievement_Entries().size(), size_t(kAchievementQueueLimit + 1));
    EXPECT_FALSE(Achievement_Enqueue(1, "y", 1));
    EXPECT_EQ(Achievement_Entries().size(), size_t(kAchievementQueueLimit + 1));
    EXPECT_EQ(CacheBytes().size(), size_t(kAchievementQueueLimit + 1) * 10);

    // Below the limit an entry is taken and written at once.
    Achievement_Reset();
    EXPECT_TRUE(Achievement_Enqueue(1, "y", 1));
    EXPECT_EQ(CacheBytes(), std::string("\x01\x00\x00\x00y\0\x01\x00\x00\x00", 10));
}

TEST_F(Achievements, AFailedWriteIsLoggedAndKeepsTheQueue)
{
    Achievement_Reset();
    fs::create_directories(LoadSave_ResolveSavePath(CacheFile().c_str()));  // a folder where the file goes
    log.lines.clear();
    EXPECT_TRUE(Achievement_Enqueue(1, "a", 1));
    EXPECT_EQ(log.lines, std::vector<std::string>{"Could not write the achievement cache playerachievementcache.dat\n"});
    EXPECT_EQ(Achievement_Entries(), (std::vector<AchievementRecord>{{1, "a", 1}}));
    EXPECT_TRUE(Reports().empty());
}

TEST_F(Achievements, TheStepMachineFollowsTheServicesAnswers)
{
    Achievement_Reset();
    Achievement_Enqueue(1, "a", 1);
    Achievement_Enqueue(7, "odd", 2);
    Achievement_Enqueue(2, "b", 3);
    Achievement_Enqueue(3, "c", 4);

    // Never drained while the service is unavailable.
    Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kIdle);
    EXPECT_EQ(Achievement_Entries().size(), 4u);

    Achievement_SetAvailable(true);
    Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kWaiting);
    Vandu_Update();  // waiting for the answer
    EXPECT_EQ(Achievement_Entries().size(), 4u);
    Achievement_ServiceAnswer(true);
    Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kIdle);
    std::vector<AchievementRecord> want = {{7, "odd", 2}, {2, "b", 3}, {3, "c", 4}};
    EXPECT_EQ(Achievement_Entries(), want);

    // An unknown kind is dropped when its turn comes, then the queue rests.
    Vandu_Update();
    want = {{2, "b", 3}, {3, "c", 4}};
    EXPECT_EQ(Achievement_Entries(), want);
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kCoolingDown);
    EXPECT_EQ(Achievement_CoolDownLeft(), kAchievementCoolDown);
    for (int i = 0; i < kAchievementCoolDown; ++i) Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kCoolingDown);
    Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kIdle);

    // "Try again" sends the entry to the tail, in the file too, and rests 600 steps.
    Vandu_Update();
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kWaiting);
    Achievement_ServiceAnswer(false);
    Vandu_Update();
    want = {{3, "c", 4}, {2, "b", 3}};
    EXPECT_EQ(Achievement_Entries(), want);
    EXPECT_EQ(Achievement_StepState(), AchievementStep::kCoolingDown);
    EXPECT_EQ(Achievement_CoolDownLeft(), kAchievementCoolDown);
    EXPECT_EQ(CacheBytes().substr(0, 6), std::string("\x03\x00\x00\x00" "c\0", 6));

    // The last posting accepted: the file no longer offers it to the next run.
    Achievement_Reset();
    Achievement_Enqueue(1, "a", 1);
    Achievement_SetAvailable(true);
    Vandu_Update();
    Achievement_ServiceAnswer(true);
    Vandu_Update();
    EXPECT_TRUE(Achievement_Entries().empty());
    EXPECT_EQ(CacheBytes(), "<none>");
}

TEST_F(Achievements, PostingsCheckTheirArguments)
{
    Value name("boss_beaten"), value(100.0), extra(1.0);
    struct Case {
        const char* name;
        std::vector<const Value*> args;
        const char* error;  // null: accepted
    } cases[] = {
        {"achievement_post", {&value, &value}, "Illegal argument type"},
        {"achievement_post", {&name, &name}, "Illegal argument type"},
        {"achievement_post", {&name, &value, &extra}, "Illegal argument count"},
        {"achievement_increment", {&name}, "Illegal argument count"},
        {"achievement_post_score", {&name, &name}, "Illegal argument type"},
        {"Vandu_PostScore", {&value, &value}, "Illegal argument type"},
        {"achievement_post", {&name, &value}, nullptr},
        {"achievement_post_score", {&name, &value}, nullptr},
        {"cloud_string_save", {&value, &value}, "Illegal argument type"},
        {"cloud_file_save", {&name}, "Illegal argument count"},
    };
    for (bool available : {false, true}) {
        Achievement_SetAvailable(available);
        EXPECT_EQ(CallReal("achievement_available"), available ? 1 : 0);
        for (const Case& c : cases) {
            Reports().clear();
            EXPECT_EQ(CallReal(c.name, c.args), 0) << c.name;
            if (c.error == nullptr) {
                EXPECT_TRUE(Reports().empty()) << c.name;
                continue;
            }
            ASSERT_EQ(Reports().size(), 1u) << c.name;
            EXPECT_EQ(Reports()[0].text, c.error) << c.name;
            EXPECT_FALSE(Reports()[0].fatal) << c.name;
        }
    }
}

TEST_F(Achievements, CloudRequestsAnswerTheNextRequestIdWithoutTakingIt)
{
    AsyncRequest_TakeId();
    AsyncRequest_TakeId();
    const int32_t next = AsyncRequest_NextId();
    ASSERT_GT(next, 0);
    WriteFile(game / "slot.sav", "progress");
    Value number(3.0), text("my save"), file("slot.sav"), missing("nothing.txt");

    EXPECT_EQ(CallReal("cloud_string_save", {&number, &text}), next);
    EXPECT_EQ(CallReal("cloud_string_save", {&text, &text}), next);
    EXPECT_EQ(CallReal("cloud_synchronise"), next);
    EXPECT_EQ(CallReal("cloud_file_save", {&file, &text}), next);
    EXPECT_EQ(AsyncRequest_NextId(), next);
    EXPECT_TRUE(Reports().empty());

    log.lines.clear();
    EXPECT_EQ(CallReal("cloud_file_save", {&missing, &text}), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>{"ERROR!!! :: Failed to open file: nothing.txt\n"});
}

}  // namespace
}  // namespace platform_test
