#pragma once
// How many processors the calling thread may run on: the count of its affinity mask (taskset,
// a container's or a service's CPU set), else the machine's count; at least 1. Helper threads
// are sized by it: a machine's count overstates what a pinned process has, and threads beyond
// it only take turns on the same processors.
namespace vv::platform {

unsigned allowed_processors();

}  // namespace vv::platform
