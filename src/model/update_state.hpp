#pragma once
// What the release check has come to, as the update box draws it. The check
// itself runs on a thread of the terminal program.

#include <string>

#include "telemetry/release.hpp"

namespace velto::model {

struct UpdateState {
    enum class Kind { Idle, Checking, Done, Failed };
    Kind kind = Kind::Idle;
    UpdateInfo info;   // Done
    std::string error; // Failed: the check's error with its cause
};

} // namespace velto::model
