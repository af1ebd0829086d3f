#include "core/log.hpp"

int main()
{
    velto::log::init_logging("velto_tui");
    return 0;
}
