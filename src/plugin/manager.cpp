// Placeholder until the plugin host lands: no plugins.
#include "data/plugin_step.hpp"

namespace velto {
namespace {

class NoPlugins final : public PluginStep {
public:
    void check_plugins_file() override {}
    std::vector<PluginStatus> poll_and_merge(std::vector<ProcessStats>&) override { return {}; }
};

} // namespace

std::unique_ptr<PluginStep> start_plugins(std::vector<PluginConfig>) { return std::make_unique<NoPlugins>(); }

} // namespace velto
