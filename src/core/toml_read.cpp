#include "core/toml_read.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

namespace velto {
namespace {

Value convert(const toml::node& node);

Value convert_table(const toml::table& table)
{
    Object members;
    members.reserve(table.size());
    for (const auto& [key, node] : table) members.emplace_back(std::string(key.str()), convert(node));
    return Value::object(std::move(members));
}

Value convert(const toml::node& node)
{
    switch (node.type()) {
    case toml::node_type::table: return convert_table(*node.as_table());
    case toml::node_type::array: {
        Array elements;
        for (const toml::node& element : *node.as_array()) elements.push_back(convert(element));
        return Value::array(std::move(elements));
    }
    case toml::node_type::string: return Value::string(std::string(node.as_string()->get()));
    case toml::node_type::integer: return Value::integer(node.as_integer()->get());
    case toml::node_type::floating_point: return Value::floating(node.as_floating_point()->get());
    case toml::node_type::boolean: return Value::boolean(node.as_boolean()->get());
    default: {
        // Dates and times: no record reads them, so only their kind matters.
        return Value::date_time(std::string(toml::impl::node_type_friendly_names[static_cast<int>(node.type())]));
    }
    }
}

} // namespace

Result<Value> parse_toml(std::string_view text)
{
    try {
        toml::table table = toml::parse(text);
        return convert_table(table);
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        return Error(fmt::format("TOML parse error at line {}, column {}: {}", where.line, where.column,
                                 e.description()));
    }
}

} // namespace velto
