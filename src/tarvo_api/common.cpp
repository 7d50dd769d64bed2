/*
 * Keeps the status, the optional error code, and the detail both as what() and as detail.
 */
#include "tarvo_api/common.hpp"

namespace tarvo_api::common {

APIStatusError::APIStatusError(int status, std::string message, std::optional<std::string> error_code)
    : APIError(message), status_code(status), detail(std::move(message)), code(std::move(error_code)) {}

}  // namespace tarvo_api::common
