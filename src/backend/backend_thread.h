#pragma once
// Ends the process without running static destructors, which the detached backend thread may
// still be using: the standard streams are flushed first.
namespace vv {

[[noreturn]] void end_process(int code);

}  // namespace vv
