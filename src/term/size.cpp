/*
 * Reads the console size from the platform layer and repackages it as a Size, passing any error
 * on.
 */
#include "term/size.hpp"

#include "platform/console.hpp"

namespace velto::term {

Result<Size> terminal_size()
{
    auto size = platform::console_size();
    if (!size) return std::move(size).error();
    // Columns first, then rows, in the order the Size fields are declared.
    return Size{size->cols, size->rows};
}

} // namespace velto::term
