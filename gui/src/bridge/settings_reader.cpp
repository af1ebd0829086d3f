#include "bridge/settings_reader.hpp"

#include <string>

namespace velto::gui {

Result<UserSettings> deserialize_user_settings_json(const Value& value)
{
    UserSettings settings; // the defaults, with a fresh id
    if (Status s = read_user_settings(value, settings); !s) return std::move(s).error();
    // The elements in key order are checked first, so a wrong type among them wins.
    if (value.kind() == Value::Kind::Array && value.as_array().size() > kUserSettingsKeyCount)
        return Error("invalid length " + std::to_string(value.as_array().size()) +
                     ", expected fewer elements in array");
    return settings;
}

} // namespace velto::gui
