#pragma once
// The one text for a task or job that ended with an exception.
#include <exception>
#include <string>

namespace vv {

// "task panicked: {what}" for a standard exception, else "task panicked".
inline std::string describe_exception(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("task panicked: ") + ex.what();
  } catch (...) {
    return "task panicked";
  }
}

}  // namespace vv
