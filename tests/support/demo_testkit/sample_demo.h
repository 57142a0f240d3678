#pragma once
// A small demo that exercises every command kind and network message the container decodes.
#include <cstdint>
#include <vector>

namespace vv::demo::testkit {

// `compress` stores every body Snappy-compressed; `packets` adds that many DEM_Packet commands.
std::vector<uint8_t> sample_demo(bool compress, int packets = 3);

}  // namespace vv::demo::testkit
