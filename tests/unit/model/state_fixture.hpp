#pragma once
// The interface state as the program holds it, for the tests of the model
// and of the views: no App and none of the services beside it. Small
// builders for fixture snapshots.

#include <cstdint>
#include <string>

#include "data/snapshot.hpp"
#include "model/state.hpp"

namespace velto::test {

struct StateFixture {
    // A sample has come in (`state.sampled`): tests of what shows before
    // the first one clear it.
    explicit StateFixture(std::uint64_t refresh_ms = 500, std::uint64_t history_len = 60)
        : state(model::make_history_rings(history_len).value(), refresh_ms)
    {
        state.sampled = true;
    }

    model::State state;
};

inline ProcessStats process(std::uint32_t pid, std::string name, std::uint64_t memory = 0, float cpu = 0.0f,
                            ProcessCategory category = ProcessCategory::None)
{
    ProcessStats p;
    p.pid = pid;
    p.name = std::move(name);
    p.memory_bytes = memory;
    p.cpu_percent = cpu;
    p.category = category;
    return p;
}

} // namespace velto::test
