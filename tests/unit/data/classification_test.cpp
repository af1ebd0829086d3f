// Process list building and classification.
#include <cmath>

#include <gtest/gtest.h>

#include "data/processes.hpp"

namespace velto {
namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

struct ClassifierSettings {
    AiConfig ai;
    CategoriesConfig categories;
};

ClassifierSettings settings(double threshold, std::vector<std::string> ai_names, std::vector<std::string> dev = {},
                            std::vector<std::string> watch = {}, std::vector<std::uint32_t> watch_pids = {})
{
    ClassifierSettings s;
    s.ai.vram_threshold_gb = threshold;
    s.ai.known_ai_processes = ai_names;
    s.ai.known_ai_processes_lower = lowercase_names(ai_names);
    s.categories.dev_processes = dev;
    s.categories.dev_processes_lower = lowercase_names(dev);
    s.categories.watch_processes = watch;
    s.categories.watch_processes_lower = lowercase_names(watch);
    s.categories.watch_pids = watch_pids;
    return s;
}

struct ClassificationCase {
    const char* what;
    ClassifierSettings settings;
    std::string name;
    std::optional<std::uint64_t> vram;
    std::optional<std::uint64_t> previous_vram;
    float gpu_utilization;
    bool ai;
    AiState state;
    ProcessCategory category;
};

TEST(Classification, TableOfRules)
{
    const auto plain = settings(1.0, {"ollama", "llama"}, {"code", "cargo"}, {"postgres"}, {42});
    const ClassificationCase cases[] = {
        {"exactly 1 GiB reaches the threshold",
         plain,
         "tool",
         kGiB,
         {},
         0.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"one byte less does not", plain, "tool", kGiB - 1, {}, 0.0f, false, AiState::None, ProcessCategory::None},
        {"grew by exactly 200 MiB: not loading", plain, "ollama", 1'209'715'200, 1'000'000'000, 0.0f, true,
         AiState::Idle, ProcessCategory::Ai},
        {"grew by one byte more: loading", plain, "ollama", 1'209'715'201, 1'000'000'000, 90.0f, true, AiState::Loading,
         ProcessCategory::Ai},
        {"shrinking never loads", plain, "ollama", 2 * kGiB, 4 * kGiB, 50.0f, true, AiState::Inferring,
         ProcessCategory::Ai},
        {"growth without previous reading",
         plain,
         "ollama",
         2 * kGiB,
         {},
         0.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"no reading now, previous present: shrink to 0",
         plain,
         "ollama",
         {},
         kGiB,
         90.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"gpu at exactly 20 is not busy",
         plain,
         "ollama",
         2 * kGiB,
         {},
         20.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"gpu at 20.5 is busy", plain, "ollama", 2 * kGiB, {}, 20.5f, true, AiState::Inferring, ProcessCategory::Ai},
        {"ai by name without vram stays idle while busy",
         plain,
         "LLaMA-Server",
         {},
         {},
         99.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"threshold 0 makes everything ai",
         settings(0.0, {}),
         "bash",
         {},
         {},
         50.0f,
         true,
         AiState::Inferring,
         ProcessCategory::Ai},
        {"negative threshold, gpu idle",
         settings(-1.0, {}),
         "bash",
         {},
         {},
         0.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"watched pid wins over ai", plain, "ollama", {}, {}, 0.0f, true, AiState::Idle, ProcessCategory::Watch},
        {"watched name ignores case", plain, "PostGres", {}, {}, 0.0f, false, AiState::None, ProcessCategory::Watch},
        {"ai and dev name: ai", plain, "llama-code", {}, {}, 0.0f, true, AiState::Idle, ProcessCategory::Ai},
        {"dev tool with vram over threshold: ai",
         plain,
         "Code",
         3 * kGiB,
         {},
         0.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"dev by name", plain, "cargo-watch", {}, {}, 0.0f, false, AiState::None, ProcessCategory::Dev},
        {"empty watch text watches all",
         settings(1.0, {}, {}, {""}),
         "x",
         {},
         {},
         0.0f,
         false,
         AiState::None,
         ProcessCategory::Watch},
        {"empty dev text makes all dev",
         settings(1.0, {}, {""}),
         "x",
         {},
         {},
         0.0f,
         false,
         AiState::None,
         ProcessCategory::Dev},
        {"empty ai text makes all ai",
         settings(1.0, {""}),
         "x",
         {},
         {},
         0.0f,
         true,
         AiState::Idle,
         ProcessCategory::Ai},
        {"_server with one byte", plain, "model_server", 1, {}, 0.0f, true, AiState::Idle, ProcessCategory::Ai},
        {"_server with zero bytes", plain, "model_server", 0, {}, 0.0f, false, AiState::None, ProcessCategory::None},
        {"_server without reading", plain, "model_server", {}, {}, 0.0f, false, AiState::None, ProcessCategory::None},
        {"_server followed by an extension",
         plain,
         "model_server.exe",
         5,
         {},
         0.0f,
         false,
         AiState::None,
         ProcessCategory::None},
        {"upper-case server suffix", plain, "MODEL_SERVER", 5, {}, 0.0f, true, AiState::Idle, ProcessCategory::Ai},
    };
    for (const ClassificationCase& c : cases) {
        ProcessStats p;
        p.pid = std::string(c.what).find("watched pid") != std::string::npos ? 42 : 7;
        p.name = c.name;
        p.vram_bytes = c.vram;
        PreviousVram previous;
        if (c.previous_vram) previous[p.pid] = *c.previous_vram;
        GpuStats gpu;
        gpu.utilization = c.gpu_utilization;
        classify_process(p, c.settings.ai, c.settings.categories, previous, gpu_busy({gpu}));
        EXPECT_EQ(p.is_ai_workload, c.ai) << c.what;
        EXPECT_EQ(p.ai_state, c.state) << c.what;
        EXPECT_EQ(p.category, c.category) << c.what;
    }
}

TEST(Classification, GpuBusyTakesTheLargestUtilizationPassingOverNaN)
{
    auto gpus = [](std::vector<float> loads) {
        std::vector<GpuStats> list;
        for (float load : loads) list.push_back({"g", load, 0, 0, 0, 0});
        return list;
    };
    EXPECT_FALSE(gpu_busy({}));
    EXPECT_FALSE(gpu_busy(gpus({20.0f, 3.0f})));
    EXPECT_TRUE(gpu_busy(gpus({std::nanf(""), 5.0f, 21.0f})));
    EXPECT_FALSE(gpu_busy(gpus({std::nanf("")})));
}

TEST(Classification, ListLeavesOutEmptyNamesAndPreviousVramFollowsTheCycles)
{
    const auto s = settings(1.0, {"ollama"});
    std::vector<platform::ProcessEntry> table = {
        {10, "ollama", 3.5f, 1000}, {11, "", 0.0f, 0}, {12, "bad\xff", 0.0f, 0}, {13, "editor", 0.0f, 0}};
    PreviousVram previous;
    NameMatchCache names;
    auto list = build_process_list(table, {{10, 1 * kGiB}, {13, 0}}, {}, s.ai, s.categories, previous, names);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "ollama");
    EXPECT_EQ(list[0].cpu_percent, 3.5f);
    EXPECT_EQ(list[0].memory_bytes, 1000u);
    EXPECT_EQ(list[0].ai_state, AiState::Idle); // nothing to compare with in the first cycle
    EXPECT_EQ(list[1].name, "bad\xEF\xBF\xBD");
    EXPECT_FALSE(list[1].vram_bytes.has_value());
    EXPECT_EQ(list[2].vram_bytes, 0u);
    EXPECT_EQ(previous, (PreviousVram{{10, 1 * kGiB}, {13, 0}}));

    // Next cycle: pid 10 grew by 300 MiB; pid 13 lost its reading and drops out.
    list = build_process_list(table, {{10, kGiB + 300 * (1ull << 20)}}, {}, s.ai, s.categories, previous, names);
    EXPECT_EQ(list[0].ai_state, AiState::Loading);
    EXPECT_EQ(previous, (PreviousVram{{10, kGiB + 300 * (1ull << 20)}}));
    list = build_process_list(table, {}, {}, s.ai, s.categories, previous, names);
    EXPECT_EQ(list[0].ai_state, AiState::Idle);
    EXPECT_TRUE(previous.empty());

    // The same pid running another program is classified by its new name.
    EXPECT_EQ(list[2].category, ProcessCategory::None);
    table[3].name = "ollama-runner";
    list = build_process_list(table, {}, {}, s.ai, s.categories, previous, names);
    EXPECT_EQ(list[2].category, ProcessCategory::Ai);
}

} // namespace
} // namespace velto
