#include "core/http.hpp"

namespace velto::http {

Response perform(const Request&)
{
    Response response;
    response.error = "not supported on this system";
    return response;
}

} // namespace velto::http
