// Feeds every input named on the command line (a file, or every file under a
// folder) once to a fuzz target's entry point: the corpus replay that
// `make test` runs. It does what libFuzzer's own main does with -runs=0, but
// that main can only be linked into code instrumented by clang, and a second
// build of the library with clang only to replay a few hundred files cost more
// than any other step of `make test`. So the replays are built with the main
// build's compiler against the sanitized library, and a crash, a failed
// property or a sanitizer report ends this program as it would end libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool collect_inputs(const fs::path& named, std::vector<fs::path>& inputs)
{
    std::error_code error;
    if (fs::is_regular_file(named, error)) {
        inputs.push_back(named);
        return true;
    }
    if (!fs::is_directory(named, error)) {
        std::fprintf(stderr, "replay: %s is neither a file nor a folder\n", named.c_str());
        return false;
    }
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(named))
        if (entry.is_regular_file()) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return true;
}

bool replay_input(const fs::path& input)
{
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot read %s\n", input.c_str());
        return false;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A buffer of exactly the input's size, so that AddressSanitizer sees a
    // read past its end.
    const auto bytes = std::make_unique<std::uint8_t[]>(text.size());
    std::copy(text.begin(), text.end(), bytes.get());
    std::printf("replay: %s\n", input.c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(bytes.get(), text.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<fs::path> inputs;
    bool ok = true;
    for (int i = 1; i < argc; ++i) ok = collect_inputs(argv[i], inputs) && ok;
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 1;
    }
    for (const fs::path& input : inputs) ok = replay_input(input) && ok;
    std::printf("replay: %zu inputs\n", inputs.size());
    return ok ? 0 : 1;
}
